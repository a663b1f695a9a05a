// A flat OpenDocument spreadsheet (one sheet "t") made of the given
// <table:table-row> elements, for tests that ask LibreOffice what a formula
// gives: soffice converts it to CSV in one run for every row.
#pragma once

#include <string>

inline std::string flatSheet(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
         "<office:body><office:spreadsheet><table:table table:name=\"t\">\n" +
         rows + "</table:table></office:spreadsheet></office:body></office:document>\n";
}
