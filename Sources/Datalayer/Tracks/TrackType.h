#pragma once
// Sample type of a channel, shared by the catalogue, tracks and chunks. The values are stored
// in track files; the fixed underlying type keeps any stored number a valid value.

enum TrackType : int {
    Scalar = 0,     // one double per sample
    Vector = 1,     // one double per component
    DoriBlob = 2,   // 63-byte ultra-wideband payload, handed on and not stored
    VariantMap = 3, // one key-value map per sample: annotations and tags
};
