/*
 * Shows the files of a handed-over list with their total against the disc's capacity, and opens
 * them in a burning program. The constructor builds the widgets and calls reload, which fills them
 * from the list file and keeps the results in m_files. openIn works from m_files, so it passes on
 * what the last reload found.
 */
#include "WriterWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wavelot::writer {

WriterWindow::WriterWindow(const DiscKind& kind, const QString& listFile, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_listFile(listFile) {
    setWindowTitle(kind.title);
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Files handed over by Wavelot (%1):").arg(listFile), this));
    fileList = new QTreeWidget(this);
    fileList->setRootIsDecorated(false);
    fileList->setHeaderLabels(
        {QStringLiteral("File"), QStringLiteral("Duration"), QStringLiteral("Size")});
    // The path takes the room; playing time and size take what they need.
    fileList->header()->setStretchLastSection(false);
    fileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    fileList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    fileList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(fileList, 1);
    totalLabel = new QLabel(this);
    layout->addWidget(totalLabel);
    usage = new QProgressBar(this);
    usage->setRange(0, 100);
    layout->addWidget(usage);

    auto* buttons = new QHBoxLayout;
    // Looked up once, while the window is built; a program installed later gets its button only in
    // a new window.
    const QList<Burner> burners = installedBurners();
    if (burners.isEmpty())
        buttons->addWidget(new QLabel(
            QStringLiteral("No burning program (k3b, brasero or xfburn) is installed."), this));
    for (const Burner& b : burners) {
        auto* button = new QPushButton(QStringLiteral("Open in %1").arg(b.name), this);
        // `b` is captured by value, because the list it refers to is gone when the constructor
        // returns.
        connect(button, &QPushButton::clicked, this, [this, b] { openIn(b); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Comes last, since it fills the list, label and bar made above.
    reload();
}

void WriterWindow::reload() {
    // The records and the rows are emptied together and refilled in the same order, so row i shows
    // m_files[i].
    m_files.clear();
    fileList->clear();
    for (const QString& path : readBurnList(m_listFile)) {
        const DiscFile f = describeFile(path);
        m_files.append(f);
        auto* item = new QTreeWidgetItem(fileList);
        item->setText(0, path);
        item->setText(1, f.exists ? minutesText(f.durationMs) : QStringLiteral("missing"));
        item->setText(2, f.exists ? megabytesText(f.bytes) : QString());
        item->setTextAlignment(1, Qt::AlignRight);
        item->setTextAlignment(2, Qt::AlignRight);
    }
    const int64_t total = discTotal(m_kind, m_files);
    if (m_files.isEmpty()) {
        totalLabel->setText(QStringLiteral("No files were handed over."));
    } else {
        QString text = capacityLine(m_kind, total);
        // Compares the exact figures, not the rounded percent, so a total just above the capacity
        // can read 100 % and still get the warning.
        if (total > m_kind.capacity)
            text += QStringLiteral(" - too much for one CD");
        totalLabel->setText(text);
    }
    // The bar ends at 100: 90 minutes on an 80-minute disc would be 112. It also cuts the fraction
    // where capacityLine rounds, so the two can differ by one.
    usage->setValue(
        int(std::min<int64_t>(m_kind.capacity > 0 ? total * 100 / m_kind.capacity : 0, 100)));
}

QString WriterWindow::totalText() const {
    return totalLabel->text();
}

void WriterWindow::openIn(const Burner& burner) {
    QStringList paths;
    // Missing files stay visible in the list but are not passed on; `exists` dates from the last
    // reload.
    for (const DiscFile& f : m_files)
        if (f.exists)
            paths << f.path;
    // The program and each file are separate arguments; no shell reads them.
    if (!QProcess::startDetached(burner.program, burner.arguments(m_kind.audio, paths)))
        QMessageBox::warning(this, m_kind.title,
                             QStringLiteral("%1 could not be started.").arg(burner.name));
}

} // namespace wavelot::writer
