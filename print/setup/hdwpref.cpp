// The hardware preferences: the option list "hdwpref.def" applied at start-up
// and edited in a sheet from every module's "hardware" command. The sheet's
// hooks check what the user types (paper texts, plotter models, pen widths,
// devices of the device list) before the cursor may leave an option.
#include "print/setup/hdwpref.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/profile.h"
#include "core/sys.h"
#include "core/str.h"
#include "core/textcodec.h"
#include "host/host.h"
#include "platform/config.h"
#include "platform/scr.h"
#include "print/base/dscread.h"
#include "print/base/port.h"
#include "print/setup/keycodes.h"
#include "print/setup/picture.h"
#include "print/base/printer.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"

char prefPrinterName[HDW_NAME_MAX + 1];
char prefPlotterName[HDW_NAME_MAX + 1];
int prefPlotterModel;
uint16_t prefPenWidths[HDW_PENS];
uint8_t prefPenChoices[HDW_PENS];
int16_t hdwPrinterChanged;
const char* hdwDevicesOverride;

namespace {

enum : int {
  K_BACK = 744,
};

const char kPrefFile[] = "hdwpref.def";

struct HdwEntry {
  std::string shown, key;
  bool missing = false;  // its printer description is not installed
};
std::vector<HdwEntry> hdwPrinters, hdwPlotters;
std::vector<std::string> hdwModels;
OptRec* hdwList;  // the list the sheet edits
bool hdwQueuesRead;  // the spooler's queues are in the two lists

const char* optValue(const OptRec* r) { return r && r->opt_text ? r->opt_text : ""; }

// The text before the first "." into out (HDW_NAME_MAX characters at most).
void hdwNameFromKey(const char* key, char* out) {
  size_t n = 0;
  while (key[n] && key[n] != '.' && n < HDW_NAME_MAX) ++n;
  std::memcpy(out, key, n);
  out[n] = '\0';
}

int hdwCompareNoCase(const std::string& a, const std::string& b) { return strCompareNoCase(a.c_str(), b.c_str()); }

std::string hdwTrim(const std::string& t) {
  const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// A device of the device list: its name, its driver field and its ports,
// each kept as the text it is (a port is never cut out of a shown text or a
// key again). A spooler queue is a device of its own whose one port is
// "lp:" and the queue's name, whatever characters that holds.
struct HdwDev {
  std::string name, driver;
  std::vector<std::string> ports;
  bool queue = false;
};

// A "[devices]" value: the driver, then the ports, separated by commas.
HdwDev hdwDevParse(const std::string& name, const std::string& value) {
  HdwDev d;
  d.name = name;
  size_t at = 0;
  for (bool first = true; at <= value.size(); first = false) {
    size_t next = value.find(',', at);
    const std::string field = hdwTrim(value.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (first) d.driver = field;
    else if (!field.empty()) d.ports.push_back(field);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return d;
}

// The "[devices]" lines of one profile file, in the file's order.
void hdwDevicesOfProfile(const char* profile, std::vector<HdwDev>* devices) {
  std::vector<char> keys(4096);
  iniReadString("devices", nullptr, "", keys.data(), static_cast<int>(keys.size()), profile);
  for (const char* k = keys.data(); *k; k += std::strlen(k) + 1) {
    bool known = false;
    for (const HdwDev& d : *devices) known = known || strCompareNoCase(d.name.c_str(), k) == 0;
    if (known) continue;  // the user's own line wins over the installation's
    char value[512];
    iniReadString("devices", k, "", value, sizeof value, profile);
    devices->push_back(hdwDevParse(k, value));
  }
}

// The configured devices: the user's own ("[devices]" of korve.ini in the
// settings folder), then the installation's (the korve.ini the program
// found). The spooler is not asked.
std::vector<HdwDev> hdwDevicesConfigured() {
  std::vector<HdwDev> devices;
  if (hdwDevicesOverride) {
    for (const char* p = hdwDevicesOverride; *p;) {
      const char* end = std::strchr(p, '\n');
      std::string line(p, end ? end : p + std::strlen(p));
      p = end ? end + 1 : p + line.size();
      size_t eq = line.find('=');
      if (eq != std::string::npos) devices.push_back(hdwDevParse(line.substr(0, eq), line.substr(eq + 1)));
    }
    return devices;
  }
  char own[FILE_PATH_MAX];
  if (prSettingsFind("korve.ini", own, sizeof own)) hdwDevicesOfProfile(own, &devices);
  if (std::strcmp(own, cfgProfileName) != 0) hdwDevicesOfProfile(cfgProfileName, &devices);
  return devices;
}

// The configured device of that name (case ignored), or null.
const HdwDev* hdwDevFind(const std::vector<HdwDev>& devices, const std::string& name) {
  for (const HdwDev& d : devices)
    if (hdwCompareNoCase(d.name, name) == 0) return &d;
  return nullptr;
}

// The system printer as the list shows it when no device of its name is
// configured: the PostScript driver on the spooler's default queue.
HdwDev hdwSystemDevice() { return hdwDevParse(prDefaultName(), "windows,lp"); }

// The spooler's queues that no configured device names, as devices; *late
// is set when the spooler did not answer in time.
std::vector<HdwDev> hdwQueueDevices(const std::vector<HdwDev>& configured, bool* late) {
  std::vector<HdwDev> queues;
  int answer = PR_SPOOLER_ANSWERED;
  for (const std::string& q : prSpoolerQueues(&answer)) {
    if (hdwDevFind(configured, q) || hdwCompareNoCase(q, prDefaultName()) == 0) continue;
    HdwDev d;
    d.name = q;
    d.driver = "windows";
    d.ports.push_back("lp:" + q);
    d.queue = true;
    queues.push_back(d);
  }
  if (late) *late = answer == PR_SPOOLER_LATE;
  return queues;
}

// The list to look a device up in by name: the configured devices (with the
// system printer when none is named so), and the spooler's queues only for a
// name that none of those has.
std::vector<HdwDev> hdwDeviceLookupList(const char* name) {
  std::vector<HdwDev> devices = hdwDevicesConfigured();
  if (!hdwDevFind(devices, prDefaultName())) devices.push_back(hdwSystemDevice());
  if (hdwDevFind(devices, name)) return devices;
  for (HdwDev& q : hdwQueueDevices(devices, nullptr)) devices.push_back(q);
  return devices;
}

// The mark of a printer whose description is not installed.
const char kNoDescription[] = " (no description)";

// Whether a driver field names the PostScript driver or an installed printer
// description ("pcl300": the member "pcl300.cpd").
bool hdwDescriptionFound(const std::string& driverField) {
  const std::string driver = hdwTrim(driverField);
  if (driver.empty() || strCompareNoCase(driver.c_str(), "windows") == 0) return true;
  if (driver.size() + 4 > DSC_NAME_MAX) return false;
  FileRec f;
  if (!prDescOpen((driver + ".cpd").c_str(), DSC_MEMBER_PRINTER, &f)) return false;
  fileClose(&f);
  return true;
}

// A name or port as the sheet shows it: the program's own code page, a
// UTF-8 text (a spooler's queue, a korve.ini written on Linux) decoded, and
// every control character written out ("\x1B"), so no name can move the
// cursor or change colours on the screen.
std::string hdwShown(const std::string& raw) {
  std::string text;
  prQueueNameSound(raw, &text);  // escapes what is no printable character
  if (tcDetect(text.data(), text.size()) != TC_UTF8) return text;
  std::string out;
  tcFromUtf8(text.data(), text.size(), out);
  return out;
}

// The key text of a device's port: its name and the port in brackets.
std::string hdwKeyOf(const HdwDev& d, const std::string& port) { return d.name + "[" + port + "]"; }

// Splits a printer key into the device's name and the port. A queue's key
// is its name, "[lp:", the name again and "]", and is recognised whole, so a
// bracket, comma or point in a queue's name changes nothing. Any other key
// is a device name up to its first "[" with the port up to the closing "]"
// at its end; a key without one is a device name alone (no port).
void hdwKeySplit(const std::string& key, std::string* name, std::string* port, bool* queue) {
  const size_t n = key.size() >= 6 && (key.size() - 5) % 2 == 0 ? (key.size() - 5) / 2 : 0;
  if (n && key.back() == ']' && key.compare(n, 4, "[lp:") == 0 && key.compare(0, n, key, n + 4, n) == 0) {
    *name = key.substr(0, n);
    *port = key.substr(n + 1, n + 3);
    *queue = true;
    return;
  }
  *queue = false;
  const size_t open = key.find('[');
  if (open == std::string::npos || key.back() != ']') {
    *name = key;
    port->clear();
    return;
  }
  *name = key.substr(0, open);
  *port = key.substr(open + 1, key.size() - open - 2);
}

// The shown text of the entry a key was made for.
std::string hdwKeyShown(const std::string& key) {
  std::string name, port;
  bool queue = false;
  hdwKeySplit(key, &name, &port, &queue);
  return hdwShown(name) + " Connected to " + hdwShown(port);
}

// The printer entries of one device, one a port.
void hdwPrinterEntries(const HdwDev& d) {
  const bool missing = !d.queue && !hdwDescriptionFound(d.driver);
  for (const std::string& port : d.ports) {
    if (hdwPrinters.size() >= HDW_LIST_MAX) return;
    hdwPrinters.push_back({hdwShown(d.name) + " Connected to " + hdwShown(port) + (missing ? kNoDescription : ""),
                           hdwKeyOf(d, port), missing});
  }
}

void hdwPlotterEntry(const HdwDev& d) {
  std::string ports;
  for (const std::string& p : d.ports) {
    if (!ports.empty()) ports += ',';
    ports += hdwShown(p);
  }
  hdwPlotters.push_back({hdwShown(d.name) + " Connected to " + ports, d.name});
}

// The two lists of the sheet. Printers: the system printer first (a device
// of korve.ini may name it, with its own ports), then the other configured
// devices in the order of their keys, then the spooler's queues, the default
// first. Plotters: every device by name (the system printer when none is
// configured). withQueues asks the spooler, within its time limit.
bool hdwListsBuild(bool withQueues) {
  hdwPrinters.clear();
  hdwPlotters.clear();
  const std::vector<HdwDev> configured = hdwDevicesConfigured();
  const HdwDev* system = hdwDevFind(configured, prDefaultName());
  hdwPrinterEntries(system ? *system : hdwSystemDevice());
  std::vector<const HdwDev*> others;
  for (const HdwDev& d : configured)
    if (&d != system) others.push_back(&d);
  std::stable_sort(others.begin(), others.end(), [](const HdwDev* a, const HdwDev* b) {
    return hdwCompareNoCase(hdwKeyOf(*a, a->ports.empty() ? "" : a->ports[0]),
                            hdwKeyOf(*b, b->ports.empty() ? "" : b->ports[0])) < 0;
  });
  // A plotter is reached through the plotter's option; printed text sent to
  // it would come out as stray pen commands.
  for (const HdwDev* d : others)
    if (strCompareNoCase(hdwTrim(d->driver).c_str(), "plotter") != 0) hdwPrinterEntries(*d);
  std::vector<HdwDev> plotters = configured;
  if (plotters.empty()) plotters.push_back(hdwSystemDevice());
  hdwQueuesRead = withQueues;
  if (withQueues) {
    bool late = false;
    for (const HdwDev& q : hdwQueueDevices(configured, &late)) {
      hdwPrinterEntries(q);
      plotters.push_back(q);
    }
    // The lists still hold the system printer and the configured devices.
    if (late) msgInfo(HDW_MSG_SPOOLER_LATE);
  }
  std::stable_sort(plotters.begin(), plotters.end(),
                   [](const HdwDev& a, const HdwDev& b) { return hdwCompareNoCase(a.name, b.name) < 0; });
  for (const HdwDev& d : plotters) hdwPlotterEntry(d);
  return true;
}

// The spooler's queues join the lists the first time they are needed: a
// pick list, or a typed name the lists do not have. Opening the sheet never
// waits for the spooler.
void hdwQueuesWanted() {
  if (!hdwQueuesRead) hdwListsBuild(true);
}

bool hdwModelsLoad() {
  hdwModels.clear();
  for (int i = 0; i < HDW_MODELS; ++i) {
    const char* t = msgGetText(HDW_MSG_MODEL_FIRST + i, nullptr);
    if (!t || !*t) return false;
    hdwModels.emplace_back(t);
  }
  return true;
}

int hdwSetText(OptRec* r, const char* text) { return r ? optSetLabel(&r->opt_text, text) : 0; }

// Hides or shows the plotter's options after its key option.
void hdwPlotterOptionsShow(bool show) {
  OptRec* r = optFind(hdwList, HDW_KEY_PLOTTER_KEY);
  for (r = r ? r->opt_next : nullptr; r && r->opt_key != HDW_KEY_PLOTTER_SECTION; r = r->opt_next) {
    if (r->opt_key == HDW_KEY_PLOTTER_LINES) continue;
    if (show) r->opt_flags = static_cast<uint8_t>(r->opt_flags & ~OPTF_HIDDEN);
    else r->opt_flags |= OPTF_HIDDEN;
  }
}

bool hdwCommitting(int k) { return k == K_F10 || k == K_UP || k == K_DOWN || k == K_ENTER; }

// The first word of a text.
std::string hdwFirstWord(const char* t) {
  while (*t == ' ') ++t;
  const char* e = t;
  while (*e && *e != ' ') ++e;
  return std::string(t, e);
}

int hdwListKey() {
  int k = keyGet();
  if (k == ' ') k = K_RIGHT;
  else if (k == K_F10) k = K_ENTER;
  else if (k == K_BACK) k = K_LEFT;
  keyCurrent = k;
  return 1;
}

// A pick list window within the sheet; the index or -1.
int hdwPick(const std::vector<std::string>& shown, int initial, const char* title) {
  if (shown.empty()) return -1;
  std::vector<char*> items;
  size_t widest = 0;
  for (const std::string& s : shown) {
    items.push_back(const_cast<char*>(s.c_str()));
    widest = std::max(widest, s.size());
  }
  int rows = std::min<int>(static_cast<int>(shown.size()), scrScreenRows - 10);
  if (rows < 1) rows = 1;
  // The pointer mark and a blank stand before each entry.
  int width = std::min<int>(static_cast<int>(widest) + 8, scrScreenCols - 6);
  int top = 3, left = 4;
  scrCursorPush(0);
  int pick = promptList(items.data(), initial, uiColour(ROLE_INV_PLEASING), top, left, top + rows + 1,
                        left + width + 2, hdwListKey, static_cast<int>(items.size()), title ? title : "", 0);
  scrCursorPop();
  optCurKey = 0;  // the sheet is drawn again
  return pick;
}

void hdwFieldSet(EdField* field, const char* text) {
  if (!field->ef_buf) return;
  int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
  strCopyN(field->ef_buf, text, cap);
}

// The first word of a remembered line (its first quoted field's).
std::string hdwLineWord(const char* line) {
  while (*line == ' ') ++line;
  if (*line == '"') ++line;
  const char* e = line;
  while (*e && *e != ' ' && *e != '"') ++e;
  return std::string(line, e);
}

// Refreshes the remembered line of the device in value (key 399 for the
// printer, 499 for the plotter): the device text and its key text, each
// quoted, then the printer's plain-text choice, or the plotter's model, pen
// widths and pen choices. A device without a line takes the empty record, or
// a new one after the last line; the line's option grows to hold a long
// name. false when memory ran out or the line passes HDW_LINE_MAX.
bool hdwRemember(const char* value, bool plotter) {
  const int lineKey = plotter ? HDW_KEY_PLOTTER_LINES : HDW_KEY_PRINTER_LINES;
  std::string line = std::string(" \"") + value + "\" \"" +
                     optValue(optFind(hdwList, plotter ? HDW_KEY_PLOTTER_KEY : HDW_KEY_PRINTER_KEY)) + "\"";
  if (!plotter) {
    const OptRec* textOnly = optFind(hdwList, HDW_KEY_TEXT_ONLY);
    line.append(" ").append(std::to_string(textOnly ? textOnly->opt_value : 0));
  } else {
    line += std::string(" ") + optValue(optFind(hdwList, HDW_KEY_MODEL));
    for (int i = 0; i < HDW_PENS; ++i) line += std::string(" ") + optValue(optFind(hdwList, HDW_KEY_PEN_WIDTH + i));
    for (int i = 0; i < HDW_PENS; ++i) {
      const OptRec* pen = optFind(hdwList, HDW_KEY_PEN + i);
      line.append(" ").append(std::to_string(pen ? pen->opt_value : 0));
    }
  }
  const std::string word = hdwFirstWord(value);
  OptRec *found = nullptr, *empty = nullptr, *last = nullptr;
  for (OptRec* r = hdwList; r; r = r->opt_next) {
    if (r->opt_key != lineKey) continue;
    last = r;
    if (!*optValue(r)) {
      if (!empty) empty = r;
    } else if (!found && strCompareNoCase(hdwLineWord(optValue(r)).c_str(), word.c_str()) == 0) {
      found = r;
    }
  }
  if (!last || line.size() > HDW_LINE_MAX) return false;
  // A long name is remembered whole: the line's room grows with it.
  auto room = [&](OptRec* r) {
    if (r->opt_max > 0 && static_cast<int>(line.size()) > r->opt_max) r->opt_max = static_cast<int16_t>(line.size());
  };
  if (OptRec* r = found ? found : empty) {
    room(r);
    return optSetLabel(&r->opt_text, line.c_str()) != 0;
  }
  OptRec* made = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!made) return false;
  *made = OptRec{};
  made->opt_type = last->opt_type;
  made->opt_sub = last->opt_sub;
  made->opt_max = last->opt_max;
  room(made);
  made->opt_key = last->opt_key;
  made->opt_flags = last->opt_flags;
  made->opt_line = last->opt_line;
  if (!optSetLabel(&made->opt_label, last->opt_label ? last->opt_label : "") ||
      !optSetLabel(&made->opt_text, line.c_str())) {
    memFree(&made->opt_label);
    memFree(&made->opt_text);
    memFree(&made);
    return false;
  }
  optInsertAfter(made, last);
  return true;
}

// The field's text without its trailing blanks, and whether it is the
// start of the shown text (a field shorter than a long name holds its start).
bool hdwFieldShows(const std::string& value, const std::string& shown, int fieldMax) {
  if (hdwCompareNoCase(value, shown) == 0) return true;
  return fieldMax > 0 && static_cast<int>(value.size()) == fieldMax && shown.size() > value.size() &&
         strCompareNoCaseN(value.c_str(), shown.c_str(), static_cast<int>(value.size())) == 0;
}

// The printer or plotter option's value being edited.
int hdwPickOption(EdField* field, bool plotter) {
  const std::vector<HdwEntry>& list = plotter ? hdwPlotters : hdwPrinters;
  OptRec* keyOpt = optFind(hdwList, plotter ? HDW_KEY_PLOTTER_KEY : HDW_KEY_PRINTER_KEY);
  const int k = keyCurrent;
  const char* value = field->ef_buf ? field->ef_buf : "";
  const int fieldMax = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : 0;
  if ((hdwCommitting(k) || k == K_F6) && !hdwFirstWord(value).empty() && !hdwRemember(value, plotter)) {
    noiseError();
    return 1;
  }
  if (hdwCommitting(k)) {
    std::string want = plotter ? hdwFirstWord(value) : std::string(value);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    if (want.empty()) {
      hdwSetText(keyOpt, "");
      if (plotter) hdwPlotterOptionsShow(false);
      return 3;
    }
    // The printer chosen before, passed over unchanged, stays chosen without
    // asking the spooler again (its queue may be listed only there).
    if (!plotter && hdwFieldShows(want, hdwKeyShown(optValue(keyOpt)), fieldMax)) return 3;
    auto matches = [&](const HdwEntry& e) {
      return plotter ? hdwCompareNoCase(e.key, want) == 0 : hdwFieldShows(want, e.shown, fieldMax);
    };
    const HdwEntry* found = nullptr;
    for (int pass = 0; pass < 2 && !found; ++pass) {
      if (pass == 1) hdwQueuesWanted();
      for (const HdwEntry& e : plotter ? hdwPlotters : hdwPrinters)
        if (!found && matches(e)) found = &e;
    }
    if (!found) {
      msgErrorf(msgGetText(HDW_MSG_DEVICE, nullptr), value);
      return 1;
    }
    if (found->missing) {
      msgError(PR_MSG_BAD_DESC);
      return 1;
    }
    hdwFieldSet(field, found->shown.c_str());
    hdwSetText(keyOpt, found->key.c_str());
    if (plotter) hdwPlotterOptionsShow(true);
    return 3;
  }
  if (k == K_F6) {
    hdwQueuesWanted();
    std::vector<std::string> shown;
    int initial = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      shown.push_back(list[i].shown);
      if (strCompareNoCase(list[i].shown.c_str(), value) == 0) initial = static_cast<int>(i);
    }
    int pick = hdwPick(shown, initial, nullptr);
    if (pick < 0) {
      keyCurrent = K_ESCAPE;
      return 4;
    }
    if (!plotter && list[static_cast<size_t>(pick)].missing) {
      msgError(PR_MSG_BAD_DESC);  // nothing is chosen
      keyCurrent = K_ESCAPE;
      return 4;
    }
    hdwFieldSet(field, list[static_cast<size_t>(pick)].shown.c_str());
    hdwSetText(keyOpt, list[static_cast<size_t>(pick)].key.c_str());
    if (plotter) hdwPlotterOptionsShow(true);
    keyCurrent = K_F10;
    return 4;
  }
  return 3;
}

// The papers and bins the preference printer offers: its description's, or
// the system printer's. New lists the caller frees; false when memory ran
// out (message shown).
bool hdwPrinterPapers(PrPaperEntry** papers, PrBinEntry** bins, uint16_t* defPaper, uint16_t* defBin, int16_t* custom) {
  const PaperRec saved = prefPaper;
  const PaperPrinter savedPrinter = paperPrefPrinter;
  const int16_t savedCustom = customPaperAllowed;
  *papers = nullptr;
  *bins = nullptr;
  // A printer with a compiled description offers its own papers and bins.
  if (prPrefDescName[0] && prDescDirectory(nullptr, 1)) {
    *papers = prefPaper.pp_paperEntry;
    *bins = prefPaper.pp_binEntry;
    *defPaper = paperPrefPrinter.size;
    *defBin = paperPrefPrinter.bin;
    *custom = customPaperAllowed;
    prefPaper = saved;
    paperPrefPrinter = savedPrinter;
    customPaperAllowed = savedCustom;
    return true;
  }
  prefPaper = saved;
  paperPrefPrinter = savedPrinter;
  customPaperAllowed = savedCustom;
  if (prnPlatformPapers(papers, bins, defPaper, defBin, custom)) return true;
  msgError(PAPER_MSG_MEMORY);
  return false;
}

// Whether the preference printer takes the paper's size: a default, a
// custom size where it takes custom sizes, or a size of its paper list (in
// any bin: a bin it lacks is settled by its default bin when a job starts,
// a size never is).
bool hdwPaperOffered(const PaperRec& p) {
  if (p.pp_bin == PAPER_PRINTER_DEFAULT || p.pp_bin == PAPER_PREF_DEFAULT) return true;
  PrPaperEntry* papers = nullptr;
  PrBinEntry* bins = nullptr;
  uint16_t defPaper = 0, defBin = 0;
  int16_t custom = 0;
  if (!hdwPrinterPapers(&papers, &bins, &defPaper, &defBin, &custom)) return false;
  bool offered = p.pp_custom ? custom != 0 : false;
  for (const PrPaperEntry* e = papers; e && !p.pp_custom && !offered; e = e->pe_next) offered = e->pe_code == p.pp_size;
  prPaperListFree(papers);
  prBinListFree(bins);
  return offered;
}

// A paper text of the sheet into p: 1 when it is a paper the preference
// printer takes (35099 shown otherwise).
int hdwPaperCheck(const char* text, PaperRec* p) {
  const int16_t mode = paperPrefMode;
  paperPrefMode = 1;
  const int ok = paperParse(p, text) && hdwPaperOffered(*p);
  paperPrefMode = mode;
  if (!ok) msgError(HDW_MSG_PAPER);
  return ok;
}

// F6 on the paper option: the paper dialog in preference mode on the
// preference printer's papers and bins. Its choice replaces the text and is
// taken as the preference paper; a cancelled dialog leaves both as they were.
int hdwPaperDialog(EdField* field) {
  PrPaperEntry* papers = nullptr;
  PrBinEntry* bins = nullptr;
  uint16_t defPaper = 0, defBin = 0;
  int16_t custom = 0;
  const PaperRec saved = prefPaper;
  const PaperPrinter savedPrinter = paperPrefPrinter;
  const int16_t savedMode = paperPrefMode;
  if (!hdwPrinterPapers(&papers, &bins, &defPaper, &defBin, &custom)) return 1;
  prefPaper.pp_paperEntry = papers;
  prefPaper.pp_binEntry = bins;
  paperPrefPrinter = PaperPrinter{1, defBin, defPaper};
  customPaperAllowed = custom;
  paperPrefMode = 1;
  const char* value = field->ef_buf ? field->ef_buf : "";
  int chosen = paperDispatch(2, &prefPaper, value);
  PaperRec p{};
  chosen = chosen && paperParse(&p, superReplyText());
  paperPrefMode = savedMode;
  paperPrefPrinter = savedPrinter;
  prefPaper = saved;
  prPaperListFree(papers);
  prBinListFree(bins);
  optCurKey = 0;  // the sheet is drawn again
  if (!chosen) {
    keyCurrent = K_ESCAPE;
    return 4;
  }
  hdwFieldSet(field, superReplyText());
  prefPaper = p;
  if (OptRec* r = optFind(hdwList, HDW_KEY_PAPER)) r->opt_changed = 1;
  keyCurrent = K_F10;
  return 4;
}

int hdwValueHook(void* arg) {
  if (optCurKey == 0 || !arg) return 3;  // not a field being edited
  EdField* field = static_cast<EdField*>(arg);
  const int key = optCurKey, k = keyCurrent;
  const char* value = field->ef_buf ? field->ef_buf : "";
  if (key == HDW_KEY_PRINTER) return hdwPickOption(field, false);
  if (key == HDW_KEY_PLOTTER) return hdwPickOption(field, true);
  if (key == HDW_KEY_PAPER && k == K_F6) return hdwPaperDialog(field);
  if (key == HDW_KEY_PAPER && hdwCommitting(k)) {
    PaperRec p;
    if (!hdwPaperCheck(value, &p)) return 1;
    prefPaper = p;
    if (OptRec* r = optFind(hdwList, HDW_KEY_PAPER)) r->opt_changed = 1;
    return 3;
  }
  if (key == HDW_KEY_MODEL) {
    if (k == K_F6) {
      int initial = std::max(0, hdwModelIndex(value));
      int pick = hdwPick(hdwModels, initial, nullptr);
      if (pick < 0) {
        keyCurrent = K_ESCAPE;
        return 4;
      }
      hdwFieldSet(field, hdwModels[static_cast<size_t>(pick)].c_str());
      keyCurrent = K_F10;
      return 4;
    }
    if (hdwCommitting(k) && hdwModelIndex(value) < 0) {
      msgError(HDW_MSG_MODEL);
      return 1;
    }
    return 3;
  }
  if (key >= HDW_KEY_PEN_WIDTH && key < HDW_KEY_PEN_WIDTH + HDW_PENS && hdwCommitting(k)) {
    char text[16];
    if (!hdwPenWidthText(value, text)) {
      // The sheet's key line (HDW_MSG_PEN_HINT) comes back below the error:
      // the editor draws it again when the hook refuses the key.
      msgError(HDW_MSG_PEN_WIDTH);
      return 1;
    }
    hdwFieldSet(field, text);
    return 3;
  }
  return 3;
}

int hdwKeyHook(OptRec** current) {
  OptRec* cur = current ? *current : nullptr;
  const int k = keyCurrent;
  if (k == K_F10) {
    PaperRec p;
    if (!hdwPaperCheck(optValue(optFind(hdwList, HDW_KEY_PAPER)), &p)) return 1;
    hdwPrefsApply(hdwList, 0);
    return 0;
  }
  if (!cur) return 0;
  if (k == K_F3 && cur->opt_key == HDW_KEY_PRINTER) {
    hdwSetText(optFind(hdwList, HDW_KEY_PRINTER_KEY), "");
    for (int key : {HDW_KEY_DEP1, HDW_KEY_DEP2}) {
      if (OptRec* r = optFind(hdwList, key)) {
        r->opt_value = 0;
        hdwSetText(r, "");
      }
    }
  } else if (k == K_F3 && cur->opt_key == HDW_KEY_PLOTTER) {
    hdwSetText(optFind(hdwList, HDW_KEY_PLOTTER_KEY), "");
    hdwPlotterOptionsShow(false);
  } else if (k == K_F6 && ((cur->opt_key == HDW_KEY_PRINTER && hdwPrinters.empty()) ||
                           (cur->opt_key == HDW_KEY_PLOTTER && hdwPlotters.empty()))) {
    return 1;
  }
  return 0;
}

const int kSections[] = {HDW_KEY_PRINTER_SECTION, HDW_KEY_PLOTTER_SECTION, HDW_KEY_SECTION3};
// The sections' own labels: keeping the type letters takes the label's
// place while the sheet runs, and the file gets the labels back.
std::string hdwSectionLabels[3];

// Prepares the sheet: 0 when the sections' letters could not be kept.
// An empty printer option stands for the printer jobs go to now (the system
// printer on a fresh home): the sheet names it, as its list shows it, rather
// than leaving the user to guess.
void hdwPrinterInUseShown() {
  OptRec* printer = optFind(hdwList, HDW_KEY_PRINTER);
  if (!printer || *optValue(printer)) return;
  std::string key;
  if (hdwPrinter.queue && hdwPrinter.port.size() > 3) key = hdwPrinter.port.substr(3) + "[" + hdwPrinter.port + "]";
  else if (!hdwPrinter.device.empty()) key = hdwKeyOf(HdwDev{hdwPrinter.device, "", {}, false}, hdwPrinterPort());
  if (key.empty()) return;
  std::string shown = hdwKeyShown(key);
  for (const HdwEntry& e : hdwPrinters)
    if (hdwCompareNoCase(e.key, key) == 0) shown = e.shown;
  hdwSetText(printer, shown.c_str());
  hdwSetText(optFind(hdwList, HDW_KEY_PRINTER_KEY), key.c_str());
}

bool hdwSheetPrepare() {
  for (int i = 0; i < 3; ++i) {
    const OptRec* u = optFind(hdwList, kSections[i]);
    hdwSectionLabels[i] = u && u->opt_label ? u->opt_label : "";
  }
  for (int key : kSections)
    if (!optSectionMask(hdwList, key, 2)) return false;
  for (OptRec* r = hdwList; r; r = r->opt_next) {
    const int key = r->opt_key;
    if (key == HDW_KEY_PRINTER || key == HDW_KEY_PLOTTER || key == HDW_KEY_PAPER || key == HDW_KEY_MODEL || key % 100 == 1)
      r->opt_flags |= 1;
    // Data the sheet keeps but does not show.
    if (key == HDW_KEY_PRINTER_KEY || key == HDW_KEY_PLOTTER_KEY || key == HDW_KEY_DEP1 || key == HDW_KEY_DEP2 ||
        key == HDW_KEY_PRINTER_LINES || key == HDW_KEY_PLOTTER_LINES)
      r->opt_flags |= OPTF_HIDDEN;
  }
  hdwPrinterInUseShown();
  const char* plotter = optValue(optFind(hdwList, HDW_KEY_PLOTTER));
  if (!*plotter) hdwPlotterOptionsShow(false);
  if (hdwPlotters.empty() && !*plotter) optSectionMask(hdwList, HDW_KEY_PLOTTER_SECTION, 1);
  return true;
}

void hdwSheetRestore() {
  for (int i = 0; i < 3; ++i) {
    optSectionMask(hdwList, kSections[i], 0);
    if (OptRec* u = optFind(hdwList, kSections[i])) optSetLabel(&u->opt_label, hdwSectionLabels[i].c_str());
  }
}

void hdwFree() {
  hdwPrinters.clear();
  hdwPlotters.clear();
  hdwQueuesRead = false;
  hdwModels.clear();
  hdwList = nullptr;
}

}  // namespace

int prSettingsFind(const char* name, char* out, int size) {
  if (!hostSettingsPath(name, out, size, 0)) return 0;
  FileRec f{};
  f.handle = -1;
  return fileBuildName(out, FOLDER_AS_TYPED, "", &f) && fileExistsPlain(&f);
}

int prSettingsCreate(const char* name, FileRec* f) {
  char path[FILE_PATH_MAX];
  *f = FileRec{};
  f->handle = -1;
  if (!hostSettingsPath(name, path, sizeof path, 1)) return 0;
  if (!fileBuildName(path, FOLDER_AS_TYPED, "", f) || !fileCreate(f)) return 0;
  hostSettingsPrivate(path);
  return 1;
}

OptRec* prSettingsLoad(const char* name, FileRec* file, unsigned userMode, int* userOwn, int emptyOk) {
  char userPath[FILE_PATH_MAX];
  *userOwn = prSettingsFind(name, userPath, sizeof userPath);
  if (*userOwn) {
    // Read quietly: a copy that cannot be read is set aside below, with one
    // message of its own instead of the reader's.
    const int16_t shown = msgEnabled;
    msgEnabled = 0;
    OptRec* list = optListLoad(userPath, file, 1, userMode);
    msgEnabled = shown;
    if (list || (emptyOk && optListEmpty)) return list;
    if (sysAccess(userPath, 4) != 0 || fileStatus == fileSysStatus(FILE_SYS_SHARING)) {
      // Not readable at all (its mode, another program's lock): the
      // reader's own message, and the file is left where it is.
      list = optListLoad(userPath, file, 1, userMode);
      if (list) return list;
      *userOwn = 0;
    } else {
      // There but not an option list (cut short, overwritten): renamed aside,
      // an older copy set aside before it replaced, and the start goes on
      // with the installation's settings.
      std::string aside = std::string(userPath) + ".bad";
      sysRemove(aside.c_str());
      const int moved = sysRename(userPath, aside.c_str()) == 0;
      *userOwn = 0;
      char format[256];
      msgGetText(HDW_MSG_SET_ASIDE, format, sizeof format);
      const std::string base = fileBaseName(userPath);
      msgErrorf(format, base.c_str(), moved ? (base + ".bad").c_str() : base.c_str());
    }
  }
  *file = FileRec{};
  file->handle = -1;
  return optListLoad(name, file, 1, FM_READ_SHARED);
}

int prSheetPick(const std::vector<std::string>& shown, int initial, const char* title) {
  return hdwPick(shown, initial, title);
}

int hdwModelIndex(const char* text) {
  std::string word = hdwFirstWord(text ? text : "");
  if (word.empty()) return -1;
  if (hdwModels.empty() && !hdwModelsLoad()) return -1;
  for (size_t i = 0; i < hdwModels.size(); ++i)
    if (strCompareNoCase(hdwFirstWord(hdwModels[i].c_str()).c_str(), word.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

int hdwPenWidthText(const char* text, char* out) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return 0;
  while (*end == ' ') ++end;
  if (*end || !(v >= 0.1 && v <= 2.0)) return 0;
  std::snprintf(out, 16, "%.2f", v);
  size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '0') --n;
  if (n > 0 && out[n - 1] == '.') --n;
  out[n] = '\0';
  return 1;
}


// Whether a colour's pen choice is the "No pen" word: that colour is never
// drawn (pen 0), so the paper's own white is left as it is.
static bool hdwChoiceIsNoPen(const OptRec* r) {
  const char* p = r->opt_text ? r->opt_text : "";
  for (int word = 1; *p; ++word) {
    const char* end = std::strchr(p, ' ');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (word == r->opt_value) return n == 6 && strncasecmp(p, "No_pen", 6) == 0;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

int hdwPrefsApply(OptRec* list, int mode) {
  if (mode != 0) {
    OptRec* r = optFind(list, HDW_KEY_MULTI_USER);
    if (r) multiUserMode = static_cast<int16_t>(mode == 2 || r->opt_value <= 1 ? 0 : r->opt_value - 1);
    else if (mode == 2) multiUserMode = 0;
  }
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  const char* paper = nullptr;
  const char* printerKey = "";
  hdwPrinterChanged = 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    const int key = r->opt_key;
    if (key == HDW_KEY_PRINTER) hdwPrinterChanged = static_cast<int16_t>(hdwPrinterChanged | r->opt_changed);
    else if (key == HDW_KEY_PRINTER_KEY) printerKey = optValue(r);
    else if (key == HDW_KEY_PLOTTER_KEY) hdwNameFromKey(optValue(r), prefPlotterName);
    else if (key == HDW_KEY_PAPER && (r->opt_changed || mode != 0)) paper = optValue(r);
    else if (key == HDW_KEY_TEXT_ONLY) prTextOnly = r->opt_value == 2 ? 1 : 0;
    else if (key == HDW_KEY_MODEL) prefPlotterModel = std::max(0, hdwModelIndex(optValue(r)));
    else if (key >= HDW_KEY_PEN_WIDTH && key < HDW_KEY_PEN_WIDTH + HDW_PENS)
      prefPenWidths[key - HDW_KEY_PEN_WIDTH] = static_cast<uint16_t>(std::strtod(optValue(r), nullptr) * 100);
    else if (key >= HDW_KEY_PEN && key < HDW_KEY_PEN + HDW_PENS)
      prefPenChoices[key - HDW_KEY_PEN] = hdwChoiceIsNoPen(r) ? 0 : static_cast<uint8_t>(r->opt_value);
    else if (key == HDW_KEY_MULTI_USER && mode == 0 && r->opt_changed &&
             (r->opt_value <= 1 ? 0 : r->opt_value - 1) != multiUserMode)
      msgStatusNum(HDW_MSG_MULTI_USER);
  }
  // No printer chosen: the default printer, as the loader names it (the font
  // map files its records under this name).
  hdwPrinterChoose(*printerKey ? printerKey : prDefaultName());
  if (mode != 0 || hdwPrinterChanged) prLoadPreferred(0);
  if (paper) {
    PaperRec p;
    const int16_t saved = paperPrefMode;
    paperPrefMode = 1;
    int ok = paperParse(&p, paper);
    paperPrefMode = saved;
    if (ok) {
      prefPaper = p;
    } else {
      if (mode != 0) msgError(HDW_MSG_PAPER);
      prefPaper.pp_bin = PAPER_NONE;
    }
  }
  return 1;
}

int hdwPrefsEditMode(int mode) {
  if (mode == 0xFFFF) mode = 0;
  if (mode == 0 && !hdwListsBuild(false)) {
    msgError(HDW_MSG_LIST);
    return 0;
  }
  FileRec file{};
  file.handle = -1;
  // The user's own copy when there is one; else the installation's, which is
  // only read: the sheet's answer goes to a new copy in the user's folder.
  int userOwn = 0;
  OptRec* list = prSettingsLoad(kPrefFile, &file, mode == 0 ? FM_RW_READERS : FM_READ_SHARED, &userOwn, 0);
  if (!list || !hdwModelsLoad()) {
    optListFree(list, &file);
    hdwFree();
    return 0;
  }
  hdwList = list;
  if (mode != 0) {
    hdwPrefsApply(list, mode);
    optListFree(list, &file);
    hdwFree();
    return 1;
  }
  int result = 0;
  const int writable = (file.flags & FILE_OPEN) && file.mode == FM_RW_READERS;
  FileRec created{};
  created.handle = -1;
  int made = 0;
  if (!writable && !userOwn) {
    // The installation's copy was read: the user's copy is made when the
    // sheet is accepted.
    made = -1;
  } else if (!writable) {
    msgStatusNum(HDW_MSG_SESSION);
  }
  if (!hdwSheetPrepare()) {
    msgError(HDW_MSG_SECTIONS);
  } else {
    const int16_t savedCustom = customPaperAllowed;
    const PaperRec savedPaper = prefPaper;
    int16_t rect[4] = {static_cast<int16_t>(2), 2, static_cast<int16_t>(scrScreenRows - 5),
                       static_cast<int16_t>(scrScreenCols - 1)};
    superRepaint = 1;
    optListEdit(list, rect, hdwValueHook, hdwKeyHook, 0);
    hdwSheetRestore();
    if (keyCurrent == K_ESCAPE) {
      customPaperAllowed = savedCustom;
      prefPaper = savedPaper;
    } else {
      int saved = 0;
      if (writable) {
        saved = optListWrite(list, &file);
      } else if (made < 0) {
        if (prSettingsCreate(kPrefFile, &created)) {
          made = 1;
          saved = optListWrite(list, &created);
          if (saved) hostSettingsPrivate(created.path);
        } else {
          made = 0;
          msgError(HDW_MSG_NO_CREATE);
        }
      }
      if ((writable || made > 0) && !saved) msgError(HDW_MSG_NO_WRITE);
      result = saved;
    }
  }
  if (made > 0) {
    fileClose(&created);
    if (!result) fileDelete(&created);
  }
  optListFree(list, &file);
  hdwFree();
  superRepaint = 1;
  scrClearRows(uiMenuRow(), uiMenuRow());  // the menu row is cleared
  return result;
}

void hdwPrefsReset() {
  hdwFree();
  prefPrinterName[0] = prefPlotterName[0] = '\0';
  hdwPrinter = HdwPrinterChoice{};
  prefPlotterModel = 0;
  std::memset(prefPenWidths, 0, sizeof prefPenWidths);
  std::memset(prefPenChoices, 0, sizeof prefPenChoices);
  hdwPrinterChanged = 0;
  hdwDevicesOverride = nullptr;
}

HdwPrinterChoice hdwPrinter;

void hdwPrinterChoose(const char* key) {
  std::string name, port;
  bool queue = false;
  hdwKeySplit(key ? key : "", &name, &port, &queue);
  hdwPrinter = HdwPrinterChoice{queue ? std::string() : name, port, queue};
  // The name the font map and the loader know the printer by: a device's
  // name before its first point (as the list's keys have always named it),
  // a queue's name as the sheet shows it.
  if (queue) strCopyN(prefPrinterName, hdwShown(name).c_str(), HDW_NAME_MAX);
  else hdwNameFromKey(name.c_str(), prefPrinterName);
}

int hdwPrinterDriver(char* out, int size) {
  if (size <= 0) return 0;
  out[0] = '\0';
  std::string driver;
  if (hdwPrinter.queue) {
    driver = "windows";
  } else {
    std::vector<HdwDev> devices = hdwDevicesConfigured();
    const HdwDev* d = hdwDevFind(devices, hdwPrinter.device);
    if (!d) return 0;
    driver = d->driver;
  }
  if (static_cast<int>(driver.size()) >= size) return 0;
  std::memcpy(out, driver.c_str(), driver.size() + 1);
  return 1;
}

std::string hdwPrinterPort() {
  if (!hdwPrinter.port.empty()) return hdwPrinter.port;
  // A bare device name: its first port; the system printer's, the spooler.
  std::vector<HdwDev> devices = hdwDevicesConfigured();
  const HdwDev* d = hdwDevFind(devices, hdwPrinter.device);
  if (d) return d->ports.empty() ? std::string() : d->ports[0];
  return hdwCompareNoCase(hdwPrinter.device, prDefaultName()) == 0 ? "lp" : "";
}

const char* hdwSupplementsOverride;

int hdwDeviceSupplements(const char* name, char (*names)[HDW_SUPP_NAME + 1]) {
  for (int i = 0; i < HDW_SUPPLEMENTS; ++i) names[i][0] = '\0';
  if (!name || !name[0]) return 0;
  std::string value;
  if (hdwSupplementsOverride) {
    for (const char* p = hdwSupplementsOverride; *p;) {
      const char* end = std::strchr(p, '\n');
      std::string line(p, end ? end : p + std::strlen(p));
      p = end ? end + 1 : p + line.size();
      size_t eq = line.find('=');
      if (eq != std::string::npos && strCompareNoCase(line.substr(0, eq).c_str(), name) == 0) value = line.substr(eq + 1);
    }
  } else {
    char buf[4 * (HDW_SUPP_NAME + 2)];
    iniReadString("supplements", name, "", buf, sizeof buf, cfgProfileName);
    value = buf;
  }
  int n = 0;
  for (size_t at = 0; at < value.size() && n < HDW_SUPPLEMENTS;) {
    size_t a = value.find_first_not_of(" \t,", at);
    if (a == std::string::npos) break;
    size_t b = value.find_first_of(" \t,", a);
    std::string one = value.substr(a, b == std::string::npos ? std::string::npos : b - a);
    at = b == std::string::npos ? value.size() : b;
    if (one.size() > HDW_SUPP_NAME) continue;
    std::memcpy(names[n++], one.c_str(), one.size() + 1);
  }
  return n;
}

int hdwDevicePort(const char* name, char* out, int size) {
  if (size > 0) out[0] = '\0';
  if (!name || !name[0] || size <= 0) return 0;
  for (const HdwDev& d : hdwDeviceLookupList(name)) {
    if (strCompareNoCase(d.name.c_str(), name) != 0) continue;
    if (d.ports.empty() || static_cast<int>(d.ports[0].size()) >= size) return 0;
    std::memcpy(out, d.ports[0].c_str(), d.ports[0].size() + 1);
    return 1;
  }
  return 0;
}
