// The private PostgreSQL of the server kit tests, for the whole-program runs
// that work with a database on a server (one cluster for this test program).
#include "../db/storage/pg_support.cpp"
