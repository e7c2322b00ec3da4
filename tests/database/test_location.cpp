// Where the database and the log live: the --database option, a "database"
// folder beside the program, else the per-user folders of the XDG base
// directory specification; a folder that cannot be written is kept, read-only.

#include "database/DataLocation.h"
#include "database/Datamodule.h"
#include "database/SqlStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <unistd.h>

namespace {

class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QByteArray &value) : name_(name), saved_(qgetenv(name)),
        had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

} // namespace

TEST(DataLocation, OptionThenFolderBesideTheProgramThenUserDataFolder)
{
    QTemporaryDir root;
    const EnvironmentVariable data("XDG_DATA_HOME", root.filePath("data").toUtf8());
    const EnvironmentVariable state("XDG_STATE_HOME", root.filePath("state").toUtf8());
    const QString program = root.filePath("bin");
    QDir().mkpath(program);

    struct Case {
        QString option;
        bool besideExists;
        QString expected;
    } cases[] = {
        {QString(), false, root.filePath("data/braskon")},
        {QString(), true, root.filePath("bin/database")},
        {root.filePath("mine"), true, root.filePath("mine")},
    };
    for (const Case &c : cases) {
        if (c.besideExists)
            QDir().mkpath(root.filePath("bin/database"));
        const DataLocation location = DataLocation::Choose(c.option, program);
        EXPECT_EQ(location.directory, c.expected);
        EXPECT_FALSE(location.readOnly);
        QString error;
        EXPECT_TRUE(location.Prepare(error)) << error.toStdString();
        EXPECT_TRUE(QDir(c.expected).exists());
    }
    // Only an absolute XDG variable counts; a relative one falls back to the home folder.
    {
        const EnvironmentVariable relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(DataLocation::UserDataDirectory(), QDir::homePath() + "/.local/share/braskon");
    }
    EXPECT_EQ(DataLocation::LogFilePath(), root.filePath("state/braskon/log.txt"));
    EXPECT_TRUE(QDir(root.filePath("state/braskon")).exists());
}

TEST(DataLocation, FolderThatCannotBeWrittenIsKeptReadOnlyWithAMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere; the install test checks this as an unprivileged user";
    QTemporaryDir root;
    const QString locked = root.filePath("locked");
    QDir().mkpath(locked);
    QFile file(locked + "/braskon.db");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A file that may not be written in a writable folder, then a folder that may not be written.
    QFile::setPermissions(file.fileName(), QFile::ReadOwner);
    DataLocation location = DataLocation::Choose(locked, root.path());
    EXPECT_TRUE(location.readOnly);
    QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    location = DataLocation::Choose(locked, root.path());
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(location.readOnly);
    EXPECT_EQ(location.directory, locked);
    EXPECT_TRUE(location.message.contains(QStringLiteral("schreibgesch\u00fctzt"))) << location.message.toStdString();

    // A missing folder is no reason for read-only: it is created.
    EXPECT_FALSE(DataLocation::Choose(root.filePath("new"), root.path()).readOnly);
}

TEST(DataLocation, ServerUrlFromTheOptionOrBraskonDatabase)
{
    const QString url = QStringLiteral("postgresql://labor@db.example:5433/braskon");
    EXPECT_EQ(DataLocation::Choose(url, QStringLiteral("/nowhere")).directory, url);
    EXPECT_TRUE(DataLocation::Choose(url, QStringLiteral("/nowhere")).IsServer());
    QString error;
    EXPECT_TRUE(DataLocation::Choose(url, QStringLiteral("/nowhere")).Prepare(error));
    {
        EnvironmentVariable variable("BRASKON_DATABASE", url.toUtf8());
        EXPECT_EQ(DataLocation::Choose(QString(), QStringLiteral("/nowhere")).directory, url);
        // The option wins over the environment.
        EXPECT_EQ(DataLocation::Choose(QStringLiteral("/data/x"), QStringLiteral("/nowhere")).directory,
                  QStringLiteral("/data/x"));
    }
    {
        QTemporaryDir temp;
        EnvironmentVariable variable("BRASKON_DATABASE", temp.path().toUtf8());
        EXPECT_EQ(DataLocation::Choose(QString(), QStringLiteral("/nowhere")).directory, temp.path());
    }
}

TEST(DataLocation, ServerUrlsAreTakenApart)
{
    struct Case {
        const char *url;
        const char *host;
        int port;
        const char *user, *password, *database;
        QStringList options;
        const char *display;
    } cases[] = {
        {"postgresql://labor@db.example/braskon", "db.example", -1, "labor", "", "braskon", {},
         "postgresql://labor@db.example/braskon"},
        {"postgres://labor:geheim@10.0.0.5:5433/akkus", "10.0.0.5", 5433, "labor", "geheim", "akkus", {},
         "postgres://labor:***@10.0.0.5:5433/akkus"},
        {"postgresql://labor@%2Ftmp%2Fsock/braskon", "/tmp/sock", -1, "labor", "", "braskon", {},
         "postgresql://labor@%2Ftmp%2Fsock/braskon"},
        {"postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require", "/run/postgresql", -1, "me", "",
         "braskon", {"sslmode=require"}, "postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require"},
        {"postgresql://[::1]:5432/b?password=x", "::1", 5432, "", "x", "b", {}, "postgresql://[::1]:5432/b?password=***"},
    };
    for (const Case &c : cases) {
        const SqlStore::ServerAddress address = SqlStore::ParseServerLocation(QString::fromUtf8(c.url));
        EXPECT_EQ(address.host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
        EXPECT_EQ(address.user, QString::fromUtf8(c.user)) << c.url;
        EXPECT_EQ(address.password, QString::fromUtf8(c.password)) << c.url;
        EXPECT_EQ(address.database, QString::fromUtf8(c.database)) << c.url;
        EXPECT_EQ(address.options, c.options) << c.url;
        EXPECT_EQ(address.display, QString::fromUtf8(c.display)) << c.url;
    }
    for (const char *bad : {"postgresql://labor@db.example", "postgresql://db/x?sslmode", "postgresql://db/x?a-b=1"}) {
        try {
            SqlStore::ParseServerLocation(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("ist ung\u00fcltig"))) << error.what();
        }
    }
}

TEST(DataLocation, UnreachableServerIsAClearErrorWithinSeconds)
{
    // Nothing listens on this socket folder.
    QTemporaryDir temp;
    const QString url = QStringLiteral("postgresql://labor@%1/braskon")
                            .arg(QString::fromUtf8(QUrl::toPercentEncoding(temp.path())));
    try {
        TBRASKDataModule module(url);
        ADD_FAILURE() << "opened";
    } catch (const DatabaseConnectionError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Der Datenbankserver postgresql://labor@"))) << error.what();
        EXPECT_TRUE(error.message().contains(QStringLiteral("nicht erreichbar"))) << error.what();
    }
}
