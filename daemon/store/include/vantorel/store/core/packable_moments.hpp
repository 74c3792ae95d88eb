// The moments packing may ever take, and the partial index that holds just them: unpacked, with
// their still and picture size, and no lock screen. Nearly every moment of a vault is packed or
// never will be (its still has no size, it shows the lock screen), so the packer's candidate query
// reads this index's few rows instead of every unpacked moment's row; the opening sequence makes
// it in every vault. The query names the index, and the engine takes it only where the query's
// terms give the index's condition term by term, so both are written from this one text.
// Threading: constants.
#pragma once

// `m` is the moments table's qualifier with its dot ("m.") or empty.
#define VANTOREL_PACKABLE_MOMENT(m)                                                                              \
    m "gop_segment_id IS NULL AND " m "image_artifact_id IS NOT NULL AND " m "width IS NOT NULL AND " m          \
      "height IS NOT NULL AND lower(COALESCE(" m "application_name, '')) <> 'loginwindow' AND lower(COALESCE(" m \
      "bundle_identifier, "                                                                                      \
      "'')) NOT LIKE '%loginwindow%' "

#define VANTOREL_PACKABLE_MOMENTS_INDEX "moments_packable"

namespace vantorel::store {

// In capture order, as the packer takes them.
inline constexpr const char* kPackableMomentsIndex = "CREATE INDEX IF NOT EXISTS " VANTOREL_PACKABLE_MOMENTS_INDEX
                                                     " ON moments(captured_at_ms, id) "
                                                     "WHERE " VANTOREL_PACKABLE_MOMENT("") ";";

}  // namespace vantorel::store
