// Placeholder until the real library lands: nothing starts.
#include "hlapi.h"

extern "C" {
// Returns a nonzero status without looking at its arguments. The request pointer is not written,
// so the caller's handle keeps its earlier value and must not be waited on.
uint32_t POSS_CntxPLUInit(void*, void**, uint8_t, uint8_t, uint32_t) { return 1; }
uint32_t POSS_CntxPackInit(void*, void**, uint8_t, uint8_t, uint32_t) { return 1; }
uint32_t POSS_PLUIns(void*, void**, uint32_t, const char*, const char*, const char*, const char*, uint32_t,
                     uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t) { return 1; }
uint32_t POSS_PLUDel(void*, void**, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
// The status 1 is none of the end statuses in hlapi.h, so a walk sees a failure here and not an
// empty database.
uint32_t POSS_PLURead(void*, void**, uint32_t, uint8_t, uint32_t) { return 1; }
// None of the output buffers is written, not even with a terminating zero; a caller has to check
// the status before it reads them.
uint32_t POSG_PLURead(void*, uint16_t*, char*, char*, char*, char*, uint8_t*, uint8_t*, uint8_t*, uint8_t*,
                      uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, void*) { return 1; }
uint32_t POSS_PLUStatRead(void*, void**, uint32_t, uint8_t, uint32_t) { return 1; }
uint32_t POSG_PLUStatRead(void*, uint16_t*, char*, char*, char*, char*) { return 1; }
uint32_t POSS_PackIns(void*, void**, uint32_t, const char*, const char*, const char*, const char*, uint32_t,
                      uint32_t, uint32_t, uint32_t) { return 1; }
uint32_t POSS_PackDel(void*, void**, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
uint32_t POSS_PackRead(void*, void**, uint32_t, uint32_t) { return 1; }
uint32_t POSG_PackRead(void*, uint16_t*, char*, char*, char*, char*, uint8_t*) { return 1; }
uint32_t POSS_PackStatRead(void*, void**, uint32_t, uint32_t, uint32_t) { return 1; }
// As with the other POSG_ functions here, null pointers do no harm because nothing is
// dereferenced.
uint32_t POSG_PackStatRead(void*, uint16_t*, char*, char*, char*, char*, char*) { return 1; }
uint32_t POSS_BarcodeIns(void*, void**, uint32_t, const char*, uint32_t) { return 1; }
uint32_t POSS_BarcodeDel(void*, void**, const char*, uint32_t) { return 1; }
uint32_t POSS_BarcodeRead(void*, void**, uint32_t, uint32_t) { return 1; }
uint32_t POSG_BarcodeRead(void*, uint16_t*, char*) { return 1; }
// Nothing is deleted, and the status says so.
uint32_t POSS_BarcodeDelAllForPLU(void*, void**, uint32_t, uint32_t) { return 1; }
}
