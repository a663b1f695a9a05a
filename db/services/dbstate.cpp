// The database module's shared globals (see dbstate.h); zero until the
// module's start and the parameters set them.
#include "db/services/dbstate.h"

int16_t dbWinCount;
DbViewWindow* dbZoomSave;
char dbFieldPickLabel[40];
char* (*dbItemFormatHook)(DbView* view, int item, int width);
uint16_t dbChangeCount;
char dbDefaultFormat[256];
