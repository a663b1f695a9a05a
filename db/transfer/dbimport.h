// The import command (30): its first byte chooses the kind of import.
#pragma once

int dbImport(int command);
