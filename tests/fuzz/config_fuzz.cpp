// The configuration file ("korve.ini", section "Configuration"): the input is
// the file; its table is loaded, checked, its fonts read and formatted, and
// saved and loaded again.
#include "fuzz.h"
#include "platform/config.h"

KORVE_FUZZ_TARGET(config) {
  fuzzLangReady();
  std::string path = fuzzFile("korve.ini", data, size);
  IniKey* table = cfgTableNew();
  if (!table) return 0;
  if (cfgLoad(table, path.c_str(), 0)) {
    char msg[256], text[512];
    int control = 0;
    cfgCheck(table, msg, sizeof msg, &control);
    for (int slot = 0; slot <= 13; ++slot) {
      CfgFontDesc d;
      if (cfgFontDesc(slot, &d, table)) {
        cfgFontFormat(&d, text, sizeof text);
        cfgFontFace(&d, text, sizeof text);
      }
    }
    const char* screen = cfgString("KorveluneFontName", nullptr, table);
    if (screen) {
      std::string copy(screen);
      cfgApplyScreenFont(table, copy.c_str());
    }
    std::string out = fuzzDir() + "saved.ini";
    if (cfgSave(table, out.c_str())) cfgLoad(table, out.c_str(), 1);
  }
  cfgTableFree(table);
  return 0;
}
