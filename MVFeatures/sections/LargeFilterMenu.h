// A compact pull-down menu for one filter of a result list: its face shows
// the filter's name, the current choice and a chevron; its menu lists the
// choices with a check at the current one. It keeps no state: the host
// passes the choices and a binding to the current value, and the menu's one
// effect is writing the chosen option's identifier into that binding.
//
// `LargeFilterMenu<ID>` is the typed front over one non-template widget
// (Qt's meta-objects take no templates), which draws the face and holds
// the menu by the options' positions.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <algorithm>
#include <concepts>
#include <functional>
#include <utility>
#include <vector>

#include "MVCore/sections/LargeFileFilters.h"
#include "MVDesignSystem/controls/MVBinding.h"

class QActionGroup;
class QMenu;

namespace mvfeatures {

class LargeFilterMenuWidget : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int faceHeight = 24;
    static constexpr int leadingPadding = 10;
    static constexpr int trailingPadding = 6;
    static constexpr int spacing = 2;
    static constexpr int chevronSize = 15;

    // One menu entry per title, in order.
    LargeFilterMenuWidget(const QString& label, const QStringList& titles, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QMenu* menu() const { return menu_; }
    // The choice the face shows: the title of the first option carrying
    // the value, else the fallback title of the value.
    QString selectedTitle() const { return selectedTitle_; }
    // The face is highlighted: the current value is a filter in force.
    bool isActive() const { return active_; }
    // The entry that carries the check; −1 for none.
    int checkedIndex() const { return checked_; }

    // The face's two texts as drawn: the name with its colon, and the
    // choice after a space.
    QString labelText() const;
    QString titleText() const;
    // Where they and the chevron lie in the face.
    QRectF labelRect() const;
    QRectF titleRect() const;
    QRectF chevronRect() const;

    // Shows the bound value now; the host calls it after changing its
    // storage by itself, and the menu before it opens.
    virtual void refresh() {}

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // An entry of the menu was chosen, by its position.
    void optionChosen(int index);

protected:
    // What the face shows and which entry is checked.
    void showChoice(const QString& selectedTitle, bool active, int checkedIndex);

    void paintEvent(QPaintEvent* event) override;

private:
    void popUp();

    QString label_;
    QMenu* menu_;
    QActionGroup* group_;
    QString selectedTitle_;
    bool active_ = false;
    int checked_ = -1;
};

template <class ID>
class LargeFilterMenu : public LargeFilterMenuWidget {
public:
    using Option = mvcore::LargeFilterOption<ID>;

    // Every part given: the options in menu order, the bound value, whether
    // a value is a filter in force, and the title of a value no option
    // carries.
    LargeFilterMenu(const QString& label, std::vector<Option> options, mvdesign::MVBinding<ID> value,
                    std::function<bool(const ID&)> isActive, std::function<QString(const ID&)> fallbackTitle,
                    QWidget* parent = nullptr)
        : LargeFilterMenuWidget(label, titles(options), parent),
          options_(std::move(options)),
          value_(std::move(value)),
          isActive_(std::move(isActive)),
          fallbackTitle_(std::move(fallbackTitle)) {
        QObject::connect(this, &LargeFilterMenuWidget::optionChosen, this, [this](int index) {
            value_.set(options_.at(std::size_t(index)).id);
            refresh();
        });
        refresh();
    }

    // Numbered choices: text i is the option with id i; 0 is the unfiltered
    // choice, and a value outside the list shows the nearest end's title.
    LargeFilterMenu(const QString& label, const std::vector<QString>& options, mvdesign::MVBinding<int> value,
                    QWidget* parent = nullptr) requires std::same_as<ID, int>
        : LargeFilterMenu(
              label, numbered(options), std::move(value), [](const int& v) { return v != 0; },
              [options](const int& v) {
                  if (options.empty()) return QString();
                  const int last = int(options.size()) - 1;
                  return options[std::size_t(std::clamp(v, 0, last))];
              },
              parent) {}

    // A default choice: the face is plain exactly at `defaultID`, and a
    // value no option carries shows `fallbackTitle`.
    LargeFilterMenu(const QString& label, std::vector<Option> options, mvdesign::MVBinding<ID> value,
                    ID defaultID, const QString& fallbackTitle, QWidget* parent = nullptr)
        : LargeFilterMenu(
              label, std::move(options), std::move(value),
              [defaultID](const ID& v) { return !(v == defaultID); },
              [fallbackTitle](const ID&) { return fallbackTitle; }, parent) {}

    const std::vector<Option>& options() const { return options_; }
    ID value() const { return value_.get(); }

    void refresh() override {
        const ID current = value_.get();
        showChoice(titleOf(current), isActive_ && isActive_(current), indexOf(current));
    }

private:
    static QStringList titles(const std::vector<Option>& options) {
        QStringList result;
        for (const Option& option : options) result.append(option.title);
        return result;
    }
    static std::vector<Option> numbered(const std::vector<QString>& texts) {
        std::vector<Option> options;
        for (std::size_t index = 0; index < texts.size(); ++index)
            options.push_back(Option{int(index), texts[index]});
        return options;
    }

    int indexOf(const ID& current) const {
        for (std::size_t index = 0; index < options_.size(); ++index) {
            if (options_[index].id == current) return int(index);
        }
        return -1;
    }
    QString titleOf(const ID& current) const {
        const int index = indexOf(current);
        if (index >= 0) return options_[std::size_t(index)].title;
        return fallbackTitle_ ? fallbackTitle_(current) : QString();
    }

    std::vector<Option> options_;
    mvdesign::MVBinding<ID> value_;
    std::function<bool(const ID&)> isActive_;
    std::function<QString(const ID&)> fallbackTitle_;
};

}  // namespace mvfeatures
