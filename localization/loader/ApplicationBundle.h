// Where the application's resources are. On this platform the application's
// bundle is a folder of resources: `main()` is the Qt resource root ":/",
// into which the localization library compiles its own bundle
// (":/MorvaneKit_MVLocalization.bundle"); tests name a temporary folder.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace mvlocalization {

class ApplicationBundle {
public:
    explicit ApplicationBundle(QString resourcesFolder) : resources_(std::move(resourcesFolder)) {}

    static ApplicationBundle main();

    // The path of "<name>.<extension>" among the resources, when it exists.
    std::optional<QString> url(QStringView name, QStringView extension) const;

    // The folder a bundle keeps its resources in: its "Contents/Resources"
    // when it has one, else the bundle folder itself.
    static QString resourceFolder(const QString& bundle);

    const QString& resourcesFolder() const noexcept { return resources_; }

private:
    QString resources_;
};

}  // namespace mvlocalization
