// A page's rows decoded on a thread of their own, a few batches ahead of the
// reader.
//
// A store that resamples a large page (a 600-dpi photograph fitted to the
// sheet, a fax squared to its width's resolution) decoded a row and then
// resampled it on one core while the other waited. With the decoder on a
// thread of its own the two halves run side by side. Pages that are taken as
// they are gain nothing: the job's thread then does little beside the decoder,
// and the rows would cross from core to core.
//
// Rows come out as the reader gave them, in order: `read` copies them,
// `read_view` hands out the batch's own memory, valid until the next call.
// Batches of up to 64 rows (about 256 kB), at most four ahead: about a
// megabyte whatever the page. A row the decoder cannot read fails when the
// caller reaches it, with the decoder's own exception, and so does every read
// after it; the rows before it come out as decoded. Destroying the reader
// stops the thread after its current row and waits for it. Where no thread
// can be had, each row is decoded when it is asked for.
#pragma once

#include <memory>
#include <string>

#include "decode/image.h"

namespace lucentra {

// `reader` (of a page `height` rows of `row_bytes`, from the file at `path`)
// decoding ahead on a thread of its own.
std::unique_ptr<RowReader> decode_ahead(std::unique_ptr<RowReader> reader, int height, size_t row_bytes,
                                        const std::string& path);

}  // namespace lucentra
