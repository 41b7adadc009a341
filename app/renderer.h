#pragma once
// The page renderer behind the preview: draws one page of the document an instance of the document
// layer has open into an image file.
#include <cstdint>

#include "pdfdoc/pdflayer.h"

inline constexpr int32_t kRenderFormatJpeg = 1;

extern "C" {
// Renders page `page` (1-based; a number outside the document is brought to its first or last page) of
// the instance's selected document at `dpi` dots per inch into `fileName` in `format` (only JPEG), a new
// file readable by its owner alone in place of whatever had the name (a link there is not followed).
// 1 when written; 0 for an unknown instance, a document not opened from a regular file, an unreadable
// document, a bad resolution or format, or a failed write.
int32_t PDLRenderPageToFile(InstanceID id, double dpi, int32_t page, int32_t format, const char16_t *fileName);
}
