// Control arrays: controls of one kind sharing a control name, told apart by
// an integer index. Each member's objectName is "<name>_<index>" (so tests find
// a member by name), with the dynamic properties "ControlName" (<name>) and
// "Index". Handlers connected through the array get the member's Index.
#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace ControlArrays {
// Names a control as member `index` of the array `name`.
void SetMember(QWidget* control, const QString& name, int index);
QString MemberName(const QString& name, int index);
// The Index of a member (-1 when the control belongs to no array).
int IndexOf(const QObject* control);
QString ControlNameOf(const QObject* control);
// Finds member `index` of the array `name` below `parent`.
template <class T>
T* Find(const QObject* parent, const QString& name, int index) {
    return parent->findChild<T*>(MemberName(name, index));
}
}

template <class T>
class ControlArray {
public:
    explicit ControlArray(const QString& name = QString()) : mName(name) {}

    const QString& Name() const { return mName; }
    // Adds (or replaces) member `index` and names it.
    T* Add(int index, T* control) {
        ControlArrays::SetMember(control, mName, index);
        mMembers[index] = control;
        for (auto& hook : mHooks) hook(index, control);
        return control;
    }
    // Member `index`; null when there is none.
    T* operator()(int index) const { return mMembers.value(index).data(); }
    T* Item(int index) const { return operator()(index); }
    int Count() const { return int(mMembers.size()); }
    int LBound() const { return mMembers.isEmpty() ? 0 : mMembers.firstKey(); }
    int UBound() const { return mMembers.isEmpty() ? -1 : mMembers.lastKey(); }
    QList<int> Indexes() const { return mMembers.keys(); }

    // Connects `signal` of every member (present and added later) to a
    // handler that gets the member's Index.
    template <class Signal>
    void On(Signal signal, std::function<void(int Index)> handler) {
        auto hook = [signal, handler](int index, T* control) {
            QObject::connect(control, signal, control, [handler, index] { handler(index); });
        };
        for (auto it = mMembers.begin(); it != mMembers.end(); ++it)
            if (it.value()) hook(it.key(), it.value());
        mHooks.push_back(hook);
    }

private:
    QString mName;
    QMap<int, QPointer<T>> mMembers;
    std::vector<std::function<void(int, T*)>> mHooks;
};
