#pragma once
// A spin box carrying a tag: -1 while the program writes a value into it,
// which its change handler checks to stay out of the way.

#include <QSpinBox>

namespace loopsmith {

class TSpinEdit : public QSpinBox {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    int m_tag = 0;
};

}  // namespace loopsmith
