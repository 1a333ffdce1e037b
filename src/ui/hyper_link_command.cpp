/*
 * Turns a click into a linkClicked signal instead of opening the address.
 */
#include "ui/hyper_link_command.h"

void CHyperLinkCommand::OnClicked()
{
    emit linkClicked(this);
}
