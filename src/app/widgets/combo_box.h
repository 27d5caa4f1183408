#pragma once
// A drop-down list whose texts a language file sets as one "Items" list;
// the chosen item stays chosen when its text changes.

#include <QComboBox>
#include <QStringList>

namespace loopsmith {

class TComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)

public:
    explicit TComboBox(QWidget* parent = nullptr);

    QStringList items() const;
    // Texts change in place; items past the new list go, new ones are added.
    void setItems(const QStringList& items);
};

}  // namespace loopsmith
