#pragma once

#include "ui/hyper_link.h"

// A link that opens nothing itself: a click only tells the dialog, which decides what it
// means (and may still open the address with FollowLink). Never marked visited by a click.
class CHyperLinkCommand : public CHyperLink
{
    Q_OBJECT

public:
    using CHyperLink::CHyperLink;

signals:
    // The link-clicked notification, delivered synchronously to whoever connected (the
    // link's dialog).
    void linkClicked(CHyperLinkCommand* link);

protected:
    void OnClicked() override;
};
