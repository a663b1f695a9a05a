// The style font slot table and its release at shutdown.
#include "platform/fontslot.h"

#include "core/mem.h"

FontSlot* gioFontSlots[FONT_SLOTS];
uint8_t gioOutCharTable[256];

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
