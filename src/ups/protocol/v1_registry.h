#pragma once
// The registry of v1 models: every model name a v1 UPS can report, with
// the function that makes its model object. The V1 proxy serves only UPSes
// whose name is listed.
//
// PLACEHOLDER DATA: the maker's model names, which class each name makes,
// the full runtimes and rated powers are not known here. The rows have the
// right counts and shapes (6 Quillmark, 14 Rackwarden, 4 Quillmark and 12
// Tessel99 models; Quillmark names "KJ" + VA, Rackwarden "TD"/"TJ" + VA with
// a final E on 7 of them, Tessel99 VA + "VA"; the rating is each name's
// first run of digits); a real UPS needs the maker's rows.
#include <array>
#include <cstddef>
#include <string>

#include "ups/protocol/v1_model.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

struct ModelEntry {
    std::string (*Name)();
    Model* (*CreateObject)();  // a new model the caller owns
};

constexpr std::size_t MODEL_COUNT = 36;
extern const std::array<ModelEntry, MODEL_COUNT> g_Models;

// A new model for the name (byte for byte, letter case included), owned by
// the caller; null for a name outside the registry.
Model* CreateModel(const std::string& name);
bool IsSupported(const std::string& name);

// The model name an identity code of a "ZY" model text stands for; empty
// for any code other than 37, 39, 41 and 43.
std::string ModelNameOfCode(int code);

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
