// Kit databases in the storage layer (dbkitrec.cpp): definitions, header
// information, records and transactions kept through the kit bridge.
#pragma once
#include <cstdint>
#include <vector>

#include "db/storage/db.h"
#include "db/storage/dbup.h"

// The kit field list of h's definition and the stored order of its fields;
// the fixed part's length.
int dbKitFieldList(const DbHandle* h, std::vector<DbKitField>* list, std::vector<int>* order);
// Creates the kit files of a new definition with its resources; 1, or 0
// after a message.
int dbKitDefSave(DbHandle* h);
// Makes the kit index of h's keys afresh from its records (members numbered
// from 1 in slot order) and writes "KL!KEY"; 1, or 0 after a message.
int dbKitKeysCreate(DbHandle* h);
// The definition of an open kit database: fields, "KL!TYP", "KL!KEY"; 0 or
// a message number.
int dbKitDefRead(DbHandle* h);
// After the definition: when the kit's indexes are not those the keys give
// (a file of an older key rule, or indexes out of step with "KL!KEY"), they
// are made anew from the records under the exclusive hold (taken and given
// back here unless the open holds it). 0, or a message number: 2321 when
// another user holds the files.
int dbKitIndexesCheck(DbHandle* h, int exclusive);
// The header information: "KL!DBC", automatic number, record kind, count.
int dbKitHdrLoad(DbHandle* h);
// Writes "KL!DBC" (rewritten in place once it exists); the last kit answer.
int dbDbcWrite(DbHandle* h);
// Record ordinal r's serial; a serial's ordinal; the dense limit afresh.
int32_t dbKitSerialOf(DbHandle* h, int32_t r);
int32_t dbKitOrdinalOf(DbHandle* h, int32_t serial);
void dbKitDenseLimit(DbHandle* h);
// Stores curBuf as a new or existing kit record; 0 or a message number.
int dbKitRecWrite(DbHandle* h, int isNew);
// Record r into dbImageBuf in the packed form (head, states, fields); its
// data length in *length and live mark in *live; 0 or a message number.
int dbKitImageRead(DbHandle* h, int32_t r, int* length, int* live);
// Commits h's kit transaction (2415 shown on failure); 0, or 2409 when the
// kit files cannot be opened.
int dbTxCommitKit(DbHandle* h);
// Compresses the open kit database of h: its files take work names
// ("kltmp" appended), new files under the old names get the definition, the
// resources and every record in serial order (deleted ones left out with
// drop), and the work files are deleted. The last automatic number stays.
// A failure deletes the new files and gives the old ones their names back.
// The files are left closed; 0, or a message number.
int dbKitCompress(DbHandle* h, int drop, void (*progress)(long n, long total));
// A pass that stores many records into h's kit database (an import) keeps
// them in one kit transaction: one commit for the pass, not one a record.
// The session when one was begun here; null for an own database or when the
// user holds a transaction of the database already.
void* dbKitBulkBegin(DbHandle* h);
// Ends the pass's transaction: committed when keep (what went over stays),
// otherwise rolled back and the header read again. 0, or DBM_WRITE when the
// commit failed (everything of the pass is then rolled back).
int dbKitBulkEnd(DbHandle* h, void* tx, int keep);
// Kit transactions: sub 0 begin, 1 commit, 2 abort, 3 save point, 4 roll
// back to save point n of text "name:n". 1, or 0 after a message.
int dbTxRun(int sub, const char* text);
// The same reading its sub-operation byte and text from the command stream.
int dbTxCommand();
