#pragma once
// The print service's library, loaded the first time a print queue is asked about or sent to:
// a program then starts without the dozens of libraries it brings (several megabytes of each
// process's memory), which a device, a network printer or a spool folder never needs. Only the
// printer layer's sources include this (it includes the library's own header).

#include <cups/cups.h>

#include <string>

namespace talvorin {

#define TALVORIN_CUPS_FUNCTIONS          \
  TALVORIN_CUPS_FUNCTION(httpConnect2)     \
  TALVORIN_CUPS_FUNCTION(cupsServer)       \
  TALVORIN_CUPS_FUNCTION(cupsSetServer)    \
  TALVORIN_CUPS_FUNCTION(ippPort)          \
  TALVORIN_CUPS_FUNCTION(cupsEncryption)   \
  TALVORIN_CUPS_FUNCTION(httpClose)        \
  TALVORIN_CUPS_FUNCTION(httpSetTimeout)   \
  TALVORIN_CUPS_FUNCTION(cupsCreateJob)    \
  TALVORIN_CUPS_FUNCTION(cupsLastError)    \
  TALVORIN_CUPS_FUNCTION(cupsLastErrorString) \
  TALVORIN_CUPS_FUNCTION(cupsStartDocument) \
  TALVORIN_CUPS_FUNCTION(cupsCancelJob2)   \
  TALVORIN_CUPS_FUNCTION(cupsWriteRequestData) \
  TALVORIN_CUPS_FUNCTION(cupsFinishDocument) \
  TALVORIN_CUPS_FUNCTION(cupsGetDests2)    \
  TALVORIN_CUPS_FUNCTION(cupsFreeDests)    \
  TALVORIN_CUPS_FUNCTION(httpAssembleURI)  \
  TALVORIN_CUPS_FUNCTION(httpAssembleURIf) \
  TALVORIN_CUPS_FUNCTION(ippNewRequest)    \
  TALVORIN_CUPS_FUNCTION(ippAddString)     \
  TALVORIN_CUPS_FUNCTION(ippAddStrings)    \
  TALVORIN_CUPS_FUNCTION(cupsDoRequest)    \
  TALVORIN_CUPS_FUNCTION(ippFindAttribute) \
  TALVORIN_CUPS_FUNCTION(ippGetBoolean)    \
  TALVORIN_CUPS_FUNCTION(ippGetInteger)    \
  TALVORIN_CUPS_FUNCTION(ippGetCount)      \
  TALVORIN_CUPS_FUNCTION(ippGetString)     \
  TALVORIN_CUPS_FUNCTION(ippDelete)

struct CupsLibrary {
#define TALVORIN_CUPS_FUNCTION(name) decltype(&::name) name = nullptr;
  TALVORIN_CUPS_FUNCTIONS
#undef TALVORIN_CUPS_FUNCTION
  // Why the library cannot be used ("cannot load the print service's library ..."), empty when
  // every function is there.
  std::string error;

  // Loaded once per process, on first use.
  static const CupsLibrary& get();
};

}  // namespace talvorin
