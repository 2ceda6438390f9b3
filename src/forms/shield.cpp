#include "forms/shield.h"

#include <QWidget>

namespace Corvanith::Forms {

namespace {

// Gives the owner the focus back once its dialog has closed, as the
// platform does for the owner of a closed dialog. A window manager may
// otherwise leave no window active when a question over the dialog closed
// just before the dialog itself, and the keys would reach nothing.
class TOwnerActivation {
public:
    explicit TOwnerActivation(QWidget& Owner) : FOwner(Owner) {}
    TOwnerActivation(const TOwnerActivation&) = delete;
    TOwnerActivation& operator=(const TOwnerActivation&) = delete;
    ~TOwnerActivation()
    {
        if (FOwner.isVisible() && !FOwner.isMinimized())
            FOwner.activateWindow();
    }

private:
    QWidget& FOwner;
};

} // namespace

void TShieldForm::RunShielded(QWidget& Owner, const TNotifyEvent& Proc)
{
    if (!Proc)
        return;
    const TOwnerActivation activation(Owner);
    Proc(Owner);
}

} // namespace Corvanith::Forms
