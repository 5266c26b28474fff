/*
 * Loads a language's catalog file in stages that rely on one another: read within a size limit,
 * compare the digest, parse, check the shape, check versions, language and keys, then convert the
 * forms into segment lists in key-index order. The later stages use JSON accessors that throw on a
 * missing or mistyped member, so the shape check has to come before them. Argument names become
 * positions while loading, which lets project() render by index without looking up any name.
 */
#include "localization/catalog/ValidatedCatalog.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <unordered_set>

#include "localization/catalog/CompiledCatalogDescriptor.h"

namespace mvlocalization {

namespace {

using json = nlohmann::json;
using Refusal = std::unexpected<CatalogFailure>;

constexpr int supportedSchemaVersion = 2;
// The shipped catalogs are a few hundred kilobytes; a file far beyond that
// cannot be one of them and is not read into memory whole.
constexpr qint64 maxCatalogBytes = 16 * 1024 * 1024;

// A raw value of "fr" and the folder ":/x" give ":/x/fr.lproj/Morvane.catalog.json".
QString catalogPath(const QString& resources, AppTextLanguage language) {
    const std::string_view code = rawValue(language);
    return resources + QLatin1Char('/') + QString::fromLatin1(code.data(), qsizetype(code.size())) +
           QStringLiteral(".lproj/Morvane.catalog.json");
}

// Only an absent path is missingTable; a folder, an oversized file and a failed open or read are
// all invalidTable.
std::expected<QByteArray, CatalogFailure> readWhole(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return Refusal(CatalogFailure::missingTable);
    // The type is tested before opening because opening a pipe can block until a writer appears. A
    // file of exactly 16,777,216 bytes still passes.
    if (!info.isFile() || info.size() > maxCatalogBytes) return Refusal(CatalogFailure::invalidTable);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Refusal(CatalogFailure::invalidTable);
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray data = file.read(maxCatalogBytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > maxCatalogBytes) {
        return Refusal(CatalogFailure::invalidTable);
    }
    return data;
}

// Syntax only, without exceptions: anything after the document, and an
// object that writes a key twice (a reader would keep one of the two
// silently), make the file undecodable.
std::optional<json> parseStrictly(const QByteArray& data) {
    // The parser takes a NUL byte for the end of the input and would let what
    // follows it through.
    if (data.contains('\0')) return std::nullopt;
    // A stack of the keys seen so far in each object that is still open, innermost last. With a
    // set for each object, "forms" may occur in every message, while a second "forms" inside one
    // message is a repeat.
    std::vector<std::set<std::string>> openObjects;
    bool repeatedKey = false;
    json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            openObjects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!openObjects.empty()) openObjects.pop_back();
        } else if (event == json::parse_event_t::key && !openObjects.empty()) {
            // The second member of insert's result is false when the key was already there. The
            // flag is only recorded here; parsing runs on and the document is refused at the end.
            if (!openObjects.back().insert(parsed.get<std::string>()).second) repeatedKey = true;
        }
        // Returning false would drop the value from the parsed document.
        return true;
    };
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // line tests.
    json document = json::parse(data.constBegin(), data.constEnd(), callback, false);
    if (document.is_discarded() || repeatedKey) return std::nullopt;
    return document;
}

// A member that may be absent or null, or else must be a string.
bool isOptionalString(const json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() || found->is_null() || found->is_string();
}

// Absent and null both give nullptr, so {"literal": "a", "argument": null} counts as a literal
// alone. The pointer refers into the object and is valid only while that object lives unchanged.
const json* presentString(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Checks types only; converted() decides whether exactly one of the two members is present.
bool isSegment(const json& segment) {
    return segment.is_object() && isOptionalString(segment, "literal") &&
           isOptionalString(segment, "argument");
}

// The arguments and plural_operand members are checked for their type only. Conversion reads just
// the forms and takes the argument names from the compiled table.
bool isMessage(const json& message) {
    if (!message.is_object()) return false;
    const auto arguments = message.find("arguments");
    if (arguments == message.end() || !arguments->is_object()) return false;
    // Iterating over a JSON object yields its values, so this loop and the one over the forms do
    // not see the member names.
    for (const json& value : *arguments) {
        if (!value.is_string()) return false;
    }
    if (!isOptionalString(message, "plural_operand")) return false;
    const auto forms = message.find("forms");
    if (forms == message.end() || !forms->is_object()) return false;
    for (const json& form : *forms) {
        if (!form.is_array()) return false;
        for (const json& segment : form) {
            if (!isSegment(segment)) return false;
        }
    }
    return true;
}

// Every member the file must have, of its type; the values are checked later.
bool isResource(const json& document) {
    if (!document.is_object()) return false;
    const auto member = [&](const char* name) { return document.find(name); };
    if (member("schema_version") == document.end() || !member("schema_version")->is_number_integer())
        return false;
    // All three must be strings, but load() goes on to compare only source_version and language.
    for (const char* name : {"source_version", "catalog_version", "language"}) {
        if (member(name) == document.end() || !member(name)->is_string()) return false;
    }
    const auto messages = member("messages");
    if (messages == document.end() || !messages->is_object()) return false;
    for (const json& message : *messages) {
        if (!isMessage(message)) return false;
    }
    return true;
}

// A file of another schema version may be shaped differently; its version is
// what tells, so it is read before the rest of the file is decoded.
bool namesAnotherSchema(const json& document) {
    if (!document.is_object()) return false;
    const auto version = document.find("schema_version");
    // The parser stores non-negative integers as unsigned, so 2 is the supported schema, while 3
    // and -1 are other ones. A missing version, or one written as 2.0 or "2", gives false here and
    // is then refused by isResource() as invalid.
    return version != document.end() && version->is_number_integer() &&
           !(version->is_number_unsigned() && version->get<std::uint64_t>() == supportedSchemaVersion);
}

// Converts one form, keeping the order of its segments. One bad segment refuses the whole form; an
// empty array is accepted and renders as empty text.
std::optional<std::vector<ValidatedCatalog::Segment>> converted(const json& segments,
                                                                const std::vector<std::string>& names) {
    std::vector<ValidatedCatalog::Segment> result;
    result.reserve(segments.size());
    for (const json& segment : segments) {
        const json* literal = presentString(segment, "literal");
        const json* argument = presentString(segment, "argument");
        // The two tests are equal when both members are present or neither is, and a segment must
        // be exactly one of the two.
        if ((literal == nullptr) == (argument == nullptr)) return std::nullopt;
        if (literal != nullptr) {
            result.emplace_back(
                ValidatedCatalog::Literal{QString::fromStdString(literal->get<std::string>())});
            continue;
        }
        const std::string& name = argument->get_ref<const std::string&>();
        // With the names {"app"}, the argument "app" stops at position 0, while "file" runs to 1,
        // the size of the list, and is refused.
        std::size_t position = 0;
        while (position < names.size() && names[position] != name) ++position;
        if (position == names.size()) return std::nullopt;
        result.emplace_back(ValidatedCatalog::Argument{position});
    }
    return result;
}

// Needs messages that passed isResource() and holdsExactlyTheKeys(), since at() throws on a
// missing member. Walking the compiled keys instead of the file's members puts the result in
// key-index order, which project() relies on.
std::expected<std::vector<ValidatedCatalog::Forms>, CatalogFailure> convertedMessages(const json& messages) {
    const auto& keys = CompiledCatalogDescriptor::keys();
    const auto& arguments = CompiledCatalogDescriptor::arguments();
    std::vector<ValidatedCatalog::Forms> result;
    result.reserve(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const json& forms = messages.at(keys[index]).at("forms");
        const auto other = forms.find("other");
        // This form is mandatory because it stands in for either of the others when they are
        // absent.
        if (other == forms.end()) return Refusal(CatalogFailure::incompatibleCatalog);
        ValidatedCatalog::Forms converted{};
        // The qualified name is needed because the local variable converted hides the function.
        auto otherSegments = mvlocalization::converted(*other, arguments[index]);
        if (!otherSegments) return Refusal(CatalogFailure::incompatibleCatalog);
        converted.other = std::move(*otherSegments);
        // The pairs point into the local Forms, so each turn fills its member directly. The other
        // form must be filled before this loop, since an absent form copies it. A form that is
        // present but malformed refuses the catalog and does not fall back.
        for (auto [name, target] : {std::pair{"one", &converted.one}, std::pair{"many", &converted.many}}) {
            const auto form = forms.find(name);
            if (form == forms.end()) {
                *target = converted.other;
                continue;
            }
            auto segments = mvlocalization::converted(*form, arguments[index]);
            if (!segments) return Refusal(CatalogFailure::incompatibleCatalog);
            *target = std::move(*segments);
        }
        result.push_back(std::move(converted));
    }
    return result;
}

// With distinct compiled keys, equal sizes and the presence of each key prove that the two sets
// are the same; an extra key in the file shows up as a different size.
bool holdsExactlyTheKeys(const json& messages) {
    const auto& keys = CompiledCatalogDescriptor::keys();
    if (messages.size() != keys.size()) return false;
    for (const std::string& key : keys) {
        if (!messages.contains(key)) return false;
    }
    return true;
}

}  // namespace

std::expected<ValidatedCatalog, CatalogFailure> ValidatedCatalog::load(const QString& resources,
                                                                       AppTextLanguage language) {
    return load(resources, language, CompiledCatalogDescriptor::hashes(),
                CompiledCatalogDescriptor::sourceVersion());
}

std::expected<ValidatedCatalog, CatalogFailure> ValidatedCatalog::load(
    const QString& resources, AppTextLanguage language, const std::map<AppTextLanguage, std::string>& hashes,
    std::string_view sourceVersion) {
    try {
        const auto data = readWhole(catalogPath(resources, language));
        if (!data) return Refusal(data.error());

        // The digest decides before any byte is parsed: only the file this
        // build was made with is read at all.
        const QByteArray digest = QCryptographicHash::hash(*data, QCryptographicHash::Sha256).toHex();
        // A language without an entry is refused like a wrong digest. toHex() writes lower-case
        // digits and the comparison is exact, so an expected digest in upper case would not match.
        const auto expected = hashes.find(language);
        if (expected == hashes.end() || digest.toStdString() != expected->second) {
            return Refusal(CatalogFailure::incompatibleCatalog);
        }

        const std::optional<json> document = parseStrictly(*data);
        if (!document) return Refusal(CatalogFailure::invalidTable);
        // Must come before the shape check: a file of schema 3 with another layout is then
        // reported as incompatible, not as invalid.
        if (namesAnotherSchema(*document)) return Refusal(CatalogFailure::incompatibleCatalog);
        if (!isResource(*document)) return Refusal(CatalogFailure::invalidTable);

        // isResource() has established that these members exist and are strings, so at() and
        // get_ref() do not throw here.
        if (document->at("source_version").get_ref<const std::string&>() != sourceVersion ||
            document->at("language").get_ref<const std::string&>() != rawValue(language)) {
            return Refusal(CatalogFailure::incompatibleCatalog);
        }
        const json& messages = document->at("messages");
        if (!holdsExactlyTheKeys(messages)) return Refusal(CatalogFailure::incompatibleCatalog);

        auto forms = convertedMessages(messages);
        if (!forms) return Refusal(forms.error());
        // The private constructor is called only here, after all the checks have passed.
        return ValidatedCatalog(language, std::make_shared<const std::vector<Forms>>(std::move(*forms)));
    } catch (const std::exception&) {
        // Nothing above should throw; should the JSON library or an allocation
        // do so, the file counts as undecodable and nothing is kept.
        return Refusal(CatalogFailure::invalidTable);
    }
}

// A count of 1 is one in each language, and 0 is one in French too. In French and Spanish
// 2,000,000 is many and 2,000,001 is other; in the remaining languages both are other.
ValidatedCatalog::Category ValidatedCatalog::category(AppTextLanguage language,
                                                      std::uint64_t count) noexcept {
    if (count == 1) return Category::one;
    if (language == AppTextLanguage::fr && count == 0) return Category::one;
    const bool millionsAreMany = language == AppTextLanguage::fr || language == AppTextLanguage::es;
    // The test for zero is needed because 0 % 1,000,000 is 0, which would make a Spanish count of
    // 0 many.
    if (millionsAreMany && count != 0 && count % 1'000'000 == 0) return Category::many;
    return Category::other;
}

// The key index must be below the number of compiled keys, since operator[] does not check it.
// Segments are appended in order: a literal "Cache of " followed by argument 0 with the value
// "Notes" gives "Cache of Notes".
QString ValidatedCatalog::project(const CatalogText& text) const {
    const TextProjection projection = text.projection();
    const Forms& forms = (*messages_)[static_cast<std::size_t>(projection.keyIndex)];
    const std::vector<Segment>* segments = &forms.other;
    // Without a plural count the other form stays selected.
    if (projection.pluralCount) {
        switch (category(language_, *projection.pluralCount)) {
            case Category::one: segments = &forms.one; break;
            case Category::many: segments = &forms.many; break;
            case Category::other: break;
        }
    }
    QString rendered;
    for (const Segment& segment : *segments) {
        // An argument whose position lies past the supplied arguments adds nothing to the text.
        if (const auto* literal = std::get_if<Literal>(&segment)) {
            rendered += literal->text;
        } else if (const auto& argument = std::get<Argument>(segment);
                   argument.position < projection.arguments.size()) {
            rendered += projection.arguments[argument.position];
        }
    }
    return rendered;
}

}  // namespace mvlocalization
