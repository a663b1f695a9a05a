// The pickers of kit databases on a server: the server picker (the servers
// that answered a search, or a typed name) and the server-file picker, which
// browses the chosen server's folders for files of one extension. Both
// leave their choice in the shared reply buffer as well.
#pragma once
#include <string>
#include <vector>

enum : int {
  DB_SERVER_LIST_MAX = 250,   // server list entries, "[blank]" included
  DB_SERVER_FILES_MAX = 256,  // entries of one folder listing
  DB_SERVER_ANSWER = 510,     // bytes of one search answer
  DB_SERVER_TEXT = 256,       // the choice, user name and password buffers
};

// The chosen server, and the log-on its caller gives for it (the file
// picker's listing logs on with them; the log-on prompts may change them).
extern char dbServerChoice[DB_SERVER_TEXT];
extern char dbServerUser[DB_SERVER_TEXT];
extern char dbServerPassword[DB_SERVER_TEXT];

// Lets the user choose a server: F5 searches, a name may be typed. The
// choice (empty for none) is in dbServerChoice and the reply buffer; the
// last key is Escape when the picker was left.
void dbServerPick();
// Lets the user choose a file on dbServerChoice: extTitle is the extension,
// a colon and the list title (a leading "$" is passed over). The path (empty
// for none) goes to the reply buffer; Escape as above.
void dbServerFilePick(const char* extTitle);
// The same from the command menu: the listing logs on with the user and
// password the command was given just before (when given, else with those
// held), so they are not asked for again.
void dbServerFilePickLogon(const char* extTitle, const char* user, const char* password);

// The server list after the last search ("[blank]" first).
const std::vector<std::string>& dbServerList();
// Reads a folder listing the server answered (size bytes): the folder it
// names (the first one) into *folder when not null, its entries appended to
// *entries up to DB_SERVER_FILES_MAX. Bytes past size are never read; an
// entry not ended within size is dropped. 1 when entries were cut off.
int dbServerListingRead(const char* buf, int size, std::string* folder, std::vector<std::string>* entries);
// Resolves a name typed or chosen in the file picker against folder (which
// it may change): 0 the name (in *name) is the choice, 1 folder changed, 2
// list again. isFolder asks the server whether a path is a folder.
int dbServerNameResolve(std::string* name, std::string* folder, int (*isFolder)(const std::string& path));
