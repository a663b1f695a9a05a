// Test-only Windows-1252 character tables for the text helpers' tests.
#pragma once

// Points the shared character tables at a Windows-1252 set built here.
void strTestLoadTables();
// Puts the shared table pointers back to null.
void strTestUnloadTables();
