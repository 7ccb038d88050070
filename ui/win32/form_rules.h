// The shared form rules for code that also sees the system headers, which
// define the rules' scroll-code names as macros of the same values: the
// macros step aside while the rules' header is read, whatever came first.
#pragma once

#pragma push_macro("SB_LINELEFT")
#pragma push_macro("SB_LINERIGHT")
#pragma push_macro("SB_PAGELEFT")
#pragma push_macro("SB_PAGERIGHT")
#pragma push_macro("SB_THUMBPOSITION")
#pragma push_macro("SB_THUMBTRACK")
#pragma push_macro("SB_LEFT")
#pragma push_macro("SB_RIGHT")
#pragma push_macro("SB_ENDSCROLL")
#undef SB_LINELEFT
#undef SB_LINERIGHT
#undef SB_PAGELEFT
#undef SB_PAGERIGHT
#undef SB_THUMBPOSITION
#undef SB_THUMBTRACK
#undef SB_LEFT
#undef SB_RIGHT
#undef SB_ENDSCROLL

#include "form/transform_form.h"

#pragma pop_macro("SB_LINELEFT")
#pragma pop_macro("SB_LINERIGHT")
#pragma pop_macro("SB_PAGELEFT")
#pragma pop_macro("SB_PAGERIGHT")
#pragma pop_macro("SB_THUMBPOSITION")
#pragma pop_macro("SB_THUMBTRACK")
#pragma pop_macro("SB_LEFT")
#pragma pop_macro("SB_RIGHT")
#pragma pop_macro("SB_ENDSCROLL")
