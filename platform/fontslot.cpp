// The style font slot table, the character sets of the configured slot fonts
// and the slots' release at shutdown.
#include "platform/fontslot.h"

#include "core/mem.h"

FontSlot* gioFontSlots[FONT_SLOTS];
uint8_t gioOutCharTable[256];

uint8_t gioSlotCharset(int slot) {
  // Slots 5 Greek, 8 Gothic, 9 script, 10 small capitals.
  static const uint8_t charsets[11] = {HOST_CHARSET_ANSI, HOST_CHARSET_ANSI,    HOST_CHARSET_ANSI,
                                       HOST_CHARSET_ANSI, HOST_CHARSET_ANSI,    FONT_CHARSET_GREEK,
                                       HOST_CHARSET_ANSI, HOST_CHARSET_ANSI,    FONT_CHARSET_FRAKTUR,
                                       FONT_CHARSET_SCRIPT, FONT_CHARSET_SMALLCAPS};
  return slot >= 0 && slot <= 10 ? charsets[slot] : static_cast<uint8_t>(HOST_CHARSET_ANSI);
}

void gioFontSlotsRelease() {
  for (FontSlot*& slot : gioFontSlots) {
    if (!slot) continue;
    if (--slot->refs <= 0) {
      if (!slot->shared && slot->font) hostDeleteFont(slot->font);
      FontSlot* dead = slot;
      for (FontSlot*& other : gioFontSlots)  // other pointers to a freed record
        if (other == dead && &other != &slot) other = nullptr;
      memFree(&dead);
    }
    slot = nullptr;
  }
}
