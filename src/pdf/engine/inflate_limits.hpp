// Bounds on what reading a PDF inflates: its cross-reference streams, which qpdf inflates while it opens
// a document, and its object streams, which it inflates when an object in them is read.
#pragma once

#include <cstddef>
#include <string_view>

class QPDF;

namespace vz::pdf::engine {

/// Throws std::runtime_error naming `description` when the cross-reference streams of the PDF in `bytes`
/// inflate to more than `max_bytes` together, or when one cannot be checked (a filter given other than by
/// name). The streams are those that opening the document reads: from the last "startxref", each section
/// and the sections its /Prev and /XRefStm name. Each is inflated here piece by piece and let go, before
/// qpdf opens the document and inflates them whole.
void check_cross_reference_streams(std::string_view bytes, std::size_t max_bytes,
                                   std::string_view description);

/// Throws std::runtime_error naming `description` when the object streams of `doc` inflate to more than
/// `max_bytes` together. Each is inflated here first and let go, piece by piece, so that neither this
/// check nor a later read of the objects they hold takes more memory or time than the limit allows.
void check_object_streams(QPDF& doc, std::size_t max_bytes, std::string_view description);

}  // namespace vz::pdf::engine
