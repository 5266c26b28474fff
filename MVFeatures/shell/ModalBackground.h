// What lies behind a sheet: the sidebar and the main column are each held by
// a modal background. While inert it is disabled (nothing inside reacts) and
// hidden from accessibility (its accessible interface reports the subtree
// invisible and without children); otherwise it behaves normally. Either
// way it is one accessibility container holding its children.
#pragma once

#include <QWidget>

namespace mvfeatures {

class ModalBackground final : public QWidget {
    Q_OBJECT

public:
    // Holds `content`, which fills it.
    explicit ModalBackground(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isInert() const { return inert_; }
    void setInert(bool inert);

private:
    QWidget* content_;
    bool inert_ = false;
};

}  // namespace mvfeatures
