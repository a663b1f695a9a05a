// Dynamic data exchange: the client calls that the expression language's exchange
// functions and the speech output make. There is no exchange on this system: every
// call answers "no conversation" (0) or failure (-3), and the expression functions
// report that answer, or -7 when their arguments are of the wrong kinds.
#pragma once
#include <cstdint>

#include "core/stubs.h"

typedef intptr_t DdeChannel;  // 0: no conversation

DdeChannel ddeInitiate(const char* service, const char* topic);            // 0
int ddeRequest(DdeChannel channel, const char* item, char* buffer, int size);  // -3
int ddePoke(DdeChannel channel, const char* item, const char* data, int length);  // -3
int ddeAdvise(DdeChannel channel, const char* item);                       // -3
int ddeTerminate(DdeChannel channel);                                      // -3
int ddeItemCall2(DdeChannel channel, const char* item);                    // -3
int ddeItemCall3(DdeChannel channel, const char* item);                    // -3
int ddeChannelCall(DdeChannel channel);                                    // -3
int ddeSetTimeout(DdeChannel channel, long milliseconds);                  // -3
int ddeNameCall(const char* first, const char* second);                    // 0

// The client calls as the expression functions reach them; each slot starts at the
// function of the same name above (ddeClientReset).
struct DdeClient {
  DdeChannel (*initiate)(const char*, const char*);
  int (*request)(DdeChannel, const char*, char*, int);
  int (*poke)(DdeChannel, const char*, const char*, int);
  int (*advise)(DdeChannel, const char*);
  int (*terminate)(DdeChannel);
  int (*itemCall2)(DdeChannel, const char*);
  int (*itemCall3)(DdeChannel, const char*);
  int (*channelCall)(DdeChannel);
  int (*setTimeout)(DdeChannel, long);
  int (*nameCall)(const char*, const char*);
  // The third 32-bit word of the shared current-event record; the platform layer
  // fills this slot (fallback: 0).
  int32_t (*eventWord3)();
};
extern DdeClient ddeClient;
void ddeClientReset();

// Expression functions 192-204 with their arguments in order. Returns 1 and puts
// the function's value in `out`; returns 0 (out untouched) for any other code.
int ddeExprFunc(int code, const StubArg* args, int count, StubResult* out);
