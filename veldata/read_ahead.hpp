#pragma once
// A record source run on a thread of its own, a few batches ahead of its reader: the parsing of
// an import's input then goes on while the records before are written.

#include "veldata/data_store.hpp"

namespace talvorin::veldata {

// A source that emits the records of `source`, in its order, while `source` itself runs on
// another thread at most a few hundred records ahead. What `source` throws is thrown to the
// reader once the records emitted before it have been handed on; what the reader's emit throws
// stops `source` (it sees an exception of its own from emit and must let it pass) and is then
// thrown on. `source` must touch nothing the reader's thread uses meanwhile.
RecordSource readAhead(RecordSource source);

}  // namespace talvorin::veldata
