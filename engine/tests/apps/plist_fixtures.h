// Property-list fixtures for the application tests: documents written by
// the property-list library (binary and XML), the library's own reading of
// a document's identifier for cross-checks, a hand builder of binary lists
// for shapes the library cannot write (repeated keys, unreferenced objects,
// shared references), and the reader's outcome as text for tables.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/bounded_app_plist.h"

namespace mvengine::apps::testing {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

inline PlistNode identifier_dict(const std::string& identifier) {
    PlistNode dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(dict.get(), "CFBundleName", plist_new_string("Example"));
    return dict;
}

inline std::string library_binary(const PlistNode& node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    std::string document(bytes, length);
    plist_to_bin_free(bytes);
    return document;
}

// A binary list of about `size` bytes written by the library: the
// identifier dictionary padded with one data value.
inline std::string large_library_binary(const std::string& identifier, std::size_t size) {
    PlistNode dict = identifier_dict(identifier);
    const std::string payload(size - 128, '\x5A');
    plist_dict_set_item(dict.get(), "Payload", plist_new_data(payload.data(), payload.size()));
    return library_binary(dict);
}

inline std::string library_xml(const PlistNode& node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node.get(), &bytes, &length);
    std::string document(bytes, length);
    plist_to_xml_free(bytes);
    return document;
}

// The top-level identifier as the library reads it, trimmed as the bundle
// reader trims; nothing when it is absent, not a string or empty.
inline std::optional<std::string> library_identifier(const std::string& document) {
    plist_t root = nullptr;
    plist_from_memory(document.data(), static_cast<std::uint32_t>(document.size()), &root);
    if (root == nullptr) return std::nullopt;
    PlistNode owned(root);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t item = plist_dict_get_item(root, "CFBundleIdentifier");
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    std::string text(value);
    std::free(value);
    const std::string trimmed(bounded_app_plist::trim_white_space(text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// A binary list assembled object by object.
class BinaryBuilder {
public:
    explicit BinaryBuilder(unsigned referenceSize = 4) : referenceSize_(referenceSize) {}

    std::uint64_t add_raw(std::string bytes) {
        objects_.push_back(std::move(bytes));
        return objects_.size() - 1;
    }
    std::uint64_t string(std::string_view text) { return add_raw(marker(0x50, text.size()) + std::string(text)); }
    std::uint64_t integer(std::uint8_t value) { return add_raw(std::string{'\x10', static_cast<char>(value)}); }
    std::uint64_t null() { return add_raw(std::string(1, '\0')); }
    std::uint64_t array(const std::vector<std::uint64_t>& items) {
        std::string bytes = marker(0xA0, items.size());
        for (const std::uint64_t item : items) bytes += reference(item);
        return add_raw(bytes);
    }
    std::uint64_t dict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
        std::string bytes = marker(0xD0, entries.size());
        for (const auto& entry : entries) bytes += reference(entry.first);
        for (const auto& entry : entries) bytes += reference(entry.second);
        return add_raw(bytes);
    }
    // Reserves an index now and fills it later (for objects that refer
    // forward).
    std::uint64_t placeholder() { return add_raw({}); }
    void fill(std::uint64_t index, std::string bytes) { objects_[index] = std::move(bytes); }
    std::string array_bytes(const std::vector<std::uint64_t>& items) const {
        std::string bytes = marker(0xA0, items.size());
        for (const std::uint64_t item : items) bytes += reference(item);
        return bytes;
    }

    std::string build(std::uint64_t top) const {
        std::string document = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const std::string& object : objects_) {
            offsets.push_back(document.size());
            document += object;
        }
        const std::uint64_t table = document.size();
        for (const std::uint64_t offset : offsets) document += big_endian(offset, 4);
        document += std::string(6, '\0');
        document.push_back(4);
        document.push_back(static_cast<char>(referenceSize_));
        document += big_endian(objects_.size(), 8) + big_endian(top, 8) + big_endian(table, 8);
        return document;
    }

private:
    static std::string big_endian(std::uint64_t value, unsigned width) {
        std::string bytes(width, '\0');
        for (unsigned i = 0; i < width; ++i) bytes[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    static std::string marker(unsigned type, std::size_t count) {
        if (count < 15) return std::string(1, static_cast<char>(type | count));
        return std::string{static_cast<char>(type | 0x0F), '\x12'} + big_endian(count, 4);
    }
    std::string reference(std::uint64_t index) const { return big_endian(index, referenceSize_); }

    unsigned referenceSize_;
    std::vector<std::string> objects_;
};

// "id:<identifier>", "none", "malformed", "oversized", or the error's case
// name.
inline std::string outcome_text(const EngineResult<bounded_app_plist::Extracted>& outcome) {
    if (!outcome) return std::string(caseName(outcome.error()));
    if (const auto* found = std::get_if<bounded_app_plist::BundleIdentifier>(&*outcome)) return "id:" + found->value;
    if (std::holds_alternative<bounded_app_plist::NoBundleIdentifier>(*outcome)) return "none";
    if (std::holds_alternative<bounded_app_plist::Oversized>(*outcome)) return "oversized";
    return "malformed";
}

}  // namespace mvengine::apps::testing
