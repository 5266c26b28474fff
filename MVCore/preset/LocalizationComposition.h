// The core's entry to the text catalogs: loads one language's catalog from
// the application bundle through the localization loader and wraps the text
// context in an immutable object the core can hold and pass on. A failed
// load answers the loader's failure unchanged and creates nothing. Every
// composition is made with an identity of its own, so two loads of the same
// catalog stay distinguishable. Nothing in the application creates one: the
// application shows its English texts.
#pragma once

#include <QUuid>

#include <cstdint>
#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "localization/catalog/AppTextLanguage.h"
#include "localization/catalog/CatalogFailure.h"
#include "localization/loader/ApplicationBundle.h"
#include "localization/loader/LocalizationContext.h"

namespace mvcore::preset {

class LocalizationComposition final {
public:
    static std::expected<std::shared_ptr<const LocalizationComposition>, mvlocalization::CatalogFailure> load(
        const mvlocalization::ApplicationBundle& applicationBundle, mvlocalization::AppTextLanguage language,
        std::uint64_t presentationRevision);

    // Builds the caller's own value from a new composition in the same step;
    // `compose` runs once, and only when the load succeeded.
    template <class Compose,
              class Result = std::invoke_result_t<Compose&, std::shared_ptr<const LocalizationComposition>>>
    static std::expected<Result, mvlocalization::CatalogFailure> load(
        const mvlocalization::ApplicationBundle& applicationBundle, mvlocalization::AppTextLanguage language,
        std::uint64_t presentationRevision, Compose&& compose) {
        auto composition = load(applicationBundle, language, presentationRevision);
        if (!composition) return std::unexpected(composition.error());
        return std::forward<Compose>(compose)(std::move(*composition));
    }

    // A copy of the loaded context.
    mvlocalization::LocalizationContext context() const { return context_; }

private:
    explicit LocalizationComposition(mvlocalization::LocalizationContext context)
        : context_(std::move(context)), generation_(QUuid::createUuid()) {}

    // Tests tell compositions apart by their generation.
    friend struct LocalizationCompositionTestAccess;

    const mvlocalization::LocalizationContext context_;
    const QUuid generation_;
};

}  // namespace mvcore::preset
