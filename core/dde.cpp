// The exchange client calls (all failing) and the expression functions 192-204
// over them. A function's value is -7 until its arguments have been checked, so
// arguments of the wrong kinds leave -7 and no client call is made.
#include "core/dde.h"

#include <cmath>
#include <cstring>

DdeChannel ddeInitiate(const char*, const char*) { return 0; }
int ddeRequest(DdeChannel, const char*, char*, int) { return -3; }
int ddePoke(DdeChannel, const char*, const char*, int) { return -3; }
int ddeAdvise(DdeChannel, const char*) { return -3; }
int ddeTerminate(DdeChannel) { return -3; }
int ddeItemCall2(DdeChannel, const char*) { return -3; }
int ddeItemCall3(DdeChannel, const char*) { return -3; }
int ddeChannelCall(DdeChannel) { return -3; }
int ddeSetTimeout(DdeChannel, long) { return -3; }
int ddeNameCall(const char*, const char*) { return 0; }

static int32_t ddeEventWordFallback() { return 0; }

static constexpr DdeClient ddeClientDefault = {ddeInitiate,  ddeRequest,     ddePoke,       ddeAdvise,
                                           ddeTerminate, ddeItemCall2,   ddeItemCall3,  ddeChannelCall,
                                           ddeSetTimeout, ddeNameCall,   ddeEventWordFallback};

DdeClient ddeClient = ddeClientDefault;

void ddeClientReset() { ddeClient = ddeClientDefault; }

// A number as a whole value in [-limit, limit]; NaN gives 0.
static double ddeWhole(double v, double limit) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  return v < -limit ? -limit : (v > limit ? limit : v);
}

static DdeChannel ddeChannelOf(const StubArg* a) {
  return static_cast<DdeChannel>(ddeWhole(a->number, 9007199254740992.0));  // 2^53
}

// One handler per function; `a` holds exactly the arguments of its row's pattern.
static void ddeF192(const StubArg* a, StubResult* r) {
  stubSetNumber(r, static_cast<double>(ddeClient.initiate(a[0].text, a[1].text)));
}
static void ddeF193(const StubArg* a, StubResult* r) {
  char buf[STUB_TEXT_SIZE];
  buf[0] = 0;
  int rc = ddeClient.request(ddeChannelOf(&a[0]), a[1].text, buf, sizeof buf);
  buf[sizeof buf - 1] = 0;
  if (rc == 0)
    stubSetText(r, buf);
  else
    stubSetNumber(r, rc);
}
static void ddeFPoke(const StubArg* a, StubResult* r) {
  size_t len = std::strlen(a[2].text) + 1;  // the data's terminator goes too
  if (len > 0x7FFFFFFF) len = 0x7FFFFFFF;
  stubSetNumber(r, ddeClient.poke(ddeChannelOf(&a[0]), a[1].text, a[2].text, static_cast<int>(len)));
}
static void ddeF195(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.advise(ddeChannelOf(&a[0]), a[1].text)); }
static void ddeF196(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.terminate(ddeChannelOf(&a[0]))); }
static void ddeF197(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.itemCall2(ddeChannelOf(&a[0]), a[1].text)); }
static void ddeF199(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.channelCall(ddeChannelOf(&a[0]))); }
static void ddeF200(const StubArg*, StubResult* r) { stubSetText(r, ""); }
static void ddeF201(const StubArg*, StubResult* r) { stubSetNumber(r, ddeClient.eventWord3()); }
static void ddeF202(const StubArg* a, StubResult* r) {
  long ms = static_cast<long>(ddeWhole(a[1].number * 1000.0, 2147483647.0));
  stubSetNumber(r, ddeClient.setTimeout(ddeChannelOf(&a[0]), ms));
}
static void ddeF203(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.itemCall3(ddeChannelOf(&a[0]), a[1].text)); }
static void ddeF204(const StubArg* a, StubResult* r) { stubSetNumber(r, ddeClient.nameCall(a[0].text, a[1].text)); }

// The functions: code, argument kinds in order (N number, T text), handler.
static const struct {
  int code;
  const char* args;
  void (*run)(const StubArg*, StubResult*);
} ddeFuncs[] = {
    {192, "TT", ddeF192},   // open a conversation with service and topic
    {193, "NT", ddeF193},   // request an item: its text, or the failure code
    {194, "NTT", ddeFPoke}, // send data to an item
    {195, "NT", ddeF195},   // advise on an item
    {196, "N", ddeF196},    // end a conversation
    {197, "NT", ddeF197},   // item call
    {198, "NTT", ddeFPoke}, // send data to an item (second form)
    {199, "N", ddeF199},    // channel call
    {200, "", ddeF200},     // the empty text
    {201, "", ddeF201},     // a word of the last event
    {202, "NN", ddeF202},   // time-out in seconds
    {203, "NT", ddeF203},   // item call, third form
    {204, "TT", ddeF204},   // name call
};

int ddeExprFunc(int code, const StubArg* args, int count, StubResult* out) {
  for (const auto& f : ddeFuncs) {
    if (f.code != code) continue;
    stubSetNumber(out, -7);
    int n = static_cast<int>(std::strlen(f.args));
    if (count != n || (n && !args)) return 1;
    for (int i = 0; i < n; ++i) {
      int want = f.args[i] == 'N' ? STUB_ARG_NUMBER : STUB_ARG_TEXT;
      if (args[i].kind != want || (want == STUB_ARG_TEXT && !args[i].text)) return 1;
    }
    f.run(args, out);
    return 1;
  }
  return 0;
}
