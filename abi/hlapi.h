/* libhlapi: the register's goods (PLU), packaging and barcode database
 * requests. A POSS_ call starts one request and hands back its handle; a
 * POSG_ call copies a finished read's answer into the caller's buffers,
 * writing at most the buffer sizes noted below. */
#ifndef VARKEL_HLAPI_H
#define VARKEL_HLAPI_H

#include <stdint.h>

#include "device_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VARKEL_BUILDING_HLAPI
/* Chosen when the library itself is compiled, so that on Windows the functions land in its export
   table. */
#define HLAPI_API VARKEL_DEVICE_EXPORT
#else
/* On Windows this expands to nothing: functions, unlike data, can be called through an import
   library without a dllimport mark. */
#define HLAPI_API VARKEL_DEVICE_IMPORT
#endif

/* Start result of a walk's read, and status of a statistics read: no
 * further record. 903 and 975 are the other end statuses of a walk. */
#define HLAPI_NO_MORE_RECORDS 4391887u
/* The end statuses are nonzero like a failure, so a walking loop has to compare with them before
   it treats a nonzero status as a refusal. */
#define HLAPI_END_903 903u
#define HLAPI_END_975 975u

/* Buffer sizes of the POSG_ calls. */
#define HLAPI_TEXT_SIZE 48
/* A text that fills its buffer gets no terminating zero. A 13-digit barcode leaves room for one in
   these 16 bytes, but a 16-byte barcode does not, so callers must bound their reads by the size. */
#define HLAPI_BARCODE_SIZE 16
#define HLAPI_REST_SIZE 64
#define HLAPI_BARCODES_SIZE 256

/* Opens the context that a walk through the goods then reads from. The wire benchmark sends 0, 0
   and 49 in these three fields before its first read. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_CntxPLUInit(void* device, void** request, uint8_t kind_a, uint8_t kind_b,
                                                       uint32_t c49);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_CntxPackInit(void* device, void** request, uint8_t kind_a, uint8_t kind_b,
                                                        uint32_t c49);

/* Prices and quantities travel as text, so the library does no number conversion. The long run of
   uint32_t arguments has no type protection: two swapped neighbours still compile and reach the
   register in the wrong fields. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PLUIns(void* device, void** request, uint32_t plu, const char* name,
                                                  const char* barcode, const char* price, const char* min_quantity,
                                                  uint32_t packaging, uint32_t mu, uint32_t discount, uint32_t group,
                                                  uint32_t vat, uint32_t quantity_format, uint32_t fixed_price,
                                                  uint32_t discount_flag, uint32_t notebook_flag, uint32_t overwrite,
                                                  uint32_t overwrite_zero, uint32_t reserved);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PLUDel(void* device, void** request, uint32_t plu, uint32_t a, uint32_t b,
                                                  uint32_t c);
/* One call reads one record. The wire benchmark repeats the same request, with plu 0, flag 1 and
   c49 49, and relies on the register to move on until the status is 975. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PLURead(void* device, void** request, uint32_t plu, uint8_t flag,
                                                   uint32_t c49);
/* The numbers come back narrower than they are sent: the PLU is 16 bits here and 32 bits in
   POSS_PLUIns, and the packaging, VAT and group are single bytes. The library skips an output
   whose pointer is null. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSG_PLURead(void* request, uint16_t* plu, char* name /*48*/,
                                                   char* barcode /*16*/, char* price /*48*/, char* min_quantity /*48*/,
                                                   uint8_t* b7, uint8_t* packaging, uint8_t* b9, uint8_t* vat,
                                                   uint8_t* b11, uint8_t* fixed_price, uint8_t* b13, uint8_t* b14,
                                                   uint8_t* group, void* rest /*64*/);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PLUStatRead(void* device, void** request, uint32_t zero, uint8_t flag,
                                                       uint32_t c49);
/* The value comes before the quantity. Both are 48-byte texts, so exchanging them compiles without
   a warning. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSG_PLUStatRead(void* request, uint16_t* plu, char* value /*48*/,
                                                       char* quantity /*48*/, char* text5 /*48*/, char* text6 /*48*/);

HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PackIns(void* device, void** request, uint32_t number, const char* name,
                                                   const char* barcode, const char* price, const char* min_quantity,
                                                   uint32_t fixed_price, uint32_t overwrite, uint32_t nonzero,
                                                   uint32_t reserved);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PackDel(void* device, void** request, uint32_t number, uint32_t a,
                                                   uint32_t b, uint32_t c);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PackRead(void* device, void** request, uint32_t number, uint32_t c49);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSG_PackRead(void* request, uint16_t* number, char* name /*48*/,
                                                    char* barcode /*16*/, char* price /*48*/, char* min_quantity /*48*/,
                                                    uint8_t* fixed_price);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_PackStatRead(void* device, void** request, uint32_t a, uint32_t b,
                                                        uint32_t c49);
/* Here the quantities come first, sold and then returned, followed by the values in the same
   order; the goods statistics above use the opposite order. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSG_PackStatRead(void* request, uint16_t* number, char* sold_quantity /*48*/,
                                                        char* returned_quantity /*48*/, char* sold_value /*48*/,
                                                        char* returned_value /*48*/, char* text7 /*48*/);

/* All barcodes for the PLU are passed as one zero-terminated string, which the library forwards
   without splitting it. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_BarcodeIns(void* device, void** request, uint32_t plu, const char* barcodes,
                                                      uint32_t c0);
/* Selects by the barcode itself, whereas POSS_BarcodeDelAllForPLU selects by the goods number. */
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDel(void* device, void** request, const char* barcode, uint32_t c1);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_BarcodeRead(void* device, void** request, uint32_t plu, uint32_t c1);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSG_BarcodeRead(void* request, uint16_t* plu, char* barcodes /*256*/);
HLAPI_API uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDelAllForPLU(void* device, void** request, uint32_t plu, uint32_t c1);

#ifdef __cplusplus
}
#endif

#endif
