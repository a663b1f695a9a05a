// A family template as a new definition's sheet reads it: its series
// attributes taken apart for the series, then its records applied to a small
// description through the definition's read callback; the sheet and the
// values its options hold are freed again.
#include "fuzz.h"
#include "ss/files/graphs/graphdef.h"
#include "widgets/opsheet.h"

KORVE_FUZZ_TARGET(gdefsheet) {
  static const char desc[] =
      "\"F\"\n1 0 n p\"B\";\n202 0 s p\"Name\" d\"%s\" =\"\";\n300 0 mc \"A\\0 B\\14\" p\"Kind\" =0;\n"
      "1003 0 mc \"No\\0 Yes\\1\" p\"Data\" =0;\n"
      "5400 v(1:8) {\n 401 0 s p\"R\" d\"%s\" =\"\";\n 403 0 s p\"F\" d\"%s\" =\"A\";\n 405 0 i p\"C\" d\"%d\" =0;\n"
      " 406 0 d p\"W\" d\"%g\" =1;\n 407 0 l p\"L\" d\"%d\" =0;\n 408 0 mc \"X\\0 Y\\1\" p\"M\" =0;\n}\n"
      "5100 v(1:8) {\n 105 0 i p\"C\" d\"%d\" =0;\n}\n8800 v(1) {\n 3801 0 i p\"Fill\" d\"%d\" =1;\n}\n";
  gdefReadBegin(1, "fuzz", nullptr);
  gdefTemplateAttributes(data, size);
  OpSheet** saved = opCurSheet;
  const long skip = size >= 4 ? 4 : long(size);
  OpSheet* sheet = roSheetReadMem(desc, long(sizeof desc - 1), data + skip, long(size) - skip, nullptr, 0,
                                  gdefReadCallback);
  if (sheet) roSheetFree(sheet, gdefChangeHandler);
  opCurSheet = saved;
  gdefReadEnd();
  return 0;
}
