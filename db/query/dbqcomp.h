// Criteria compiled once per query: the precalculated code of the record
// tests (each field criterion, the condition and the second condition) turned
// into a short program over the primary file's stored fields, run per record
// without the evaluator's set-up. It reads the fields where they lie, in the
// record's buffer or in its stored image, and gives the evaluator's answer;
// where a record holds what the program does not read (an error, a value not
// available, a text a fetch would cut) it answers "undecided" and the
// evaluator decides that record.
#pragma once
#include <cstdint>

struct DbHandle;
struct DbRecImage;
struct DbView;
struct DbqTestNode;

struct DbqCompiled;

// The program of the AND of the test list's nodes and the conditions (either
// may be null), or null when some part has a form it does not run: then the
// evaluator tests every record.
DbqCompiled* dbqCompile(DbView* v, const DbqTestNode* tests, const uint8_t* cond, uint32_t condLen,
                        const uint8_t* cond2, uint32_t cond2Len);
void dbqCompiledFree(DbqCompiled** c);
// The handle whose record the program reads (the view's primary file).
DbHandle* dbqCompiledHandle(const DbqCompiled* c);
// 1 when the record passes, 0 when it does not, -1 undecided: from the
// handle's current buffer, or from a record's image in the scan window.
int dbqCompiledTest(const DbqCompiled* c);
int dbqCompiledTestImage(const DbqCompiled* c, const DbRecImage* image);
// Whether the program is one field's text compared with a text (records
// whose field holds a text are then counted as decided by that comparison).
bool dbqCompiledTextOnly(const DbqCompiled* c);
// The field that text comparison reads.
int dbqCompiledTextField(const DbqCompiled* c);
