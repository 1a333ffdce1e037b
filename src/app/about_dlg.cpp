#include "app/about_dlg.h"

#include "settings/build_config.h"
#include "ui/dialog_controls.h"
#include "ui/hyper_link.h"

#include <QLabel>
#include <QPushButton>

using namespace dialog_controls;

CAboutDlg::CAboutDlg(IMessages& messages, QWidget* parent, int templateId)
    : CTemplateDialog({templateId, QStringLiteral("About Quorvel"), {364, 148}, true, false},
                      parent)
{
    const CDialogUnits& du = Units();
    const auto addText = [&](const QString& text, const QRect& units) {
        QLabel* label = AddStatic(this, du, kNoId, text, units);
        label->setWordWrap(true); // the three long texts wrap inside their boxes
        return label;
    };
    AddIcon(this, du, {7, 7, 20, 20});
    AddStatic(this, du, kNoId, QStringLiteral("Quorvel"), {35, 7, 114, 8});
    AddStatic(this, du, kNoId, QStringLiteral("Made by Ornat Software"), {243, 7, 114, 8});
    m_version = AddStatic(this, du, kVersionId, QString(), {35, 18, 114, 8});
    QPushButton* close =
        AddButton(this, du, kIdOk, QStringLiteral("Close"), {307, 127, 50, 14}, true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The three text boxes touch: they start at 42, 68 and 87 with heights 26, 19 and 25, so the
    // last ends at 112, four units above the web link at 116. A text that grows by a line needs
    // everything below it moved as well.
    addText(QStringLiteral("This tool allows to capture a screen image on which you can doodle "
                           "and add notes.  Once you have finished press the send button and "
                           "the image can be sent to your storage area, your social network "
                           "site, printed, saved or emailed."),
            {7, 42, 350, 26});
    addText(QStringLiteral("As this product is currently in beta phase testing,  we will be "
                           "making updates to the program.  These updates will happen "
                           "automatically and will be run with your knowledge."),
            {7, 68, 350, 19});
    addText(QStringLiteral("Thanks again for helping us test this product and we hope that you "
                           "find it useful.  If you would like to find out more information "
                           "about how you could use this software for your business, please "
                           "contact us for further information.  Quorvel Team."),
            {7, 87, 350, 25});

    const QString site = QString::fromUtf8(build_config::kMakerWebSite);
    const QString mail = QString::fromUtf8(build_config::kMakerMail);
    // Each link is created with the plain address as its text; what it opens is set later, in
    // OnInitDialog().
    m_webLink = new CHyperLink(messages, site, this);
    Place(m_webLink, kWebLinkId, {7, 116, 77, 8}, du);
    m_mailLink = new CHyperLink(messages, mail, this);
    Place(m_mailLink, kMailLinkId, {7, 133, 77, 8}, du);
}

QString CAboutDlg::VersionText()
{
    return QString::fromUtf8(build_config::kProductVersion)
        .replace(QStringLiteral(", "), QStringLiteral("."));
}

void CAboutDlg::OnInitDialog()
{
    m_mailLink->SetLinkUrl(QStringLiteral("mailto:") + QString::fromUtf8(build_config::kMakerMail));
    if (!m_strWebSite.isEmpty()) {
        // The link says where it leads.
        m_webLink->setText(m_strWebSite);
        m_webLink->SetLinkUrl(m_strWebSite);
    } else {
        m_webLink->SetLinkUrl(QString::fromUtf8(build_config::kMakerWebSite));
    }
    m_webLink->Bind();
    m_mailLink->Bind();
    m_version->setText(VersionText());
}
