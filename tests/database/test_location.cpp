// Where the database lives: the --database option or BRASKON_DATABASE (a folder
// or a server URL), a "database" folder beside the program, else the per-user
// data folder. The log in the state folder is crossed by the run command's outage test.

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
    EnvironmentVariable(const char *name, const QByteArray &value)
        : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable() { had_ ? qputenv(name_, saved_) : qunsetenv(name_); }

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

} // namespace

TEST(DataLocation, OptionThenVariableThenFolderBesideTheProgramThenUserDataFolder)
{
    QTemporaryDir root;
    const EnvironmentVariable data("XDG_DATA_HOME", root.filePath("data").toUtf8());
    const EnvironmentVariable state("XDG_STATE_HOME", root.filePath("state").toUtf8());
    const QString program = root.filePath("bin"), url = "postgresql://labor@db.example:5433/braskon";
    QDir().mkpath(program);
    // The option, BRASKON_DATABASE, whether bin/database exists, and the place taken.
    const struct {
        QString option, variable;
        bool besideExists;
        QString expected;
    } cases[] = {
        {"", "", false, root.filePath("data/braskon")}, {"", "", true, root.filePath("bin/database")},
        {"", url, true, url}, {root.filePath("mine"), url, true, root.filePath("mine")}, {url, "", true, url},
    };
    for (const auto &c : cases) {
        if (c.besideExists)
            QDir().mkpath(root.filePath("bin/database"));
        const EnvironmentVariable variable("BRASKON_DATABASE", c.variable.toUtf8());
        const DataLocation location = DataLocation::Choose(c.option, program);
        EXPECT_EQ(location.directory, c.expected);
        EXPECT_EQ(location.IsServer(), c.expected == url);
        QString error;
        EXPECT_TRUE(location.Prepare(error)) << error.toStdString();
        EXPECT_TRUE(location.IsServer() || QDir(c.expected).exists());
    }
}

TEST(DataLocation, ServerUrlsAreTakenApartAndAnUnreachableServerIsAClearErrorWithinSeconds)
{
    // host | port | user | password | database | options | what is shown
    const QList<std::pair<QString, QString>> cases = {
        {"postgresql://labor@db.example/braskon", "db.example|-1|labor||braskon||postgresql://labor@db.example/braskon"},
        {"postgres://labor:geheim@10.0.0.5:5433/akkus", "10.0.0.5|5433|labor|geheim|akkus||postgres://labor:***@10.0.0.5:5433/akkus"},
        {"postgresql://labor@%2Ftmp%2Fsock/braskon", "/tmp/sock|-1|labor||braskon||postgresql://labor@%2Ftmp%2Fsock/braskon"},
        {"postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require",
         "/run/postgresql|-1|me||braskon|sslmode=require|postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require"},
        {"postgresql://[::1]:5432/b?password=x", "::1|5432||x|b||postgresql://[::1]:5432/b?password=***"},
    };
    for (const auto &[url, expected] : cases) {
        const SqlStore::ServerAddress a = SqlStore::ParseServerLocation(url);
        EXPECT_EQ(QStringList({a.host, QString::number(a.port), a.user, a.password, a.database, a.options.join(','),
                               a.display}).join('|'), expected);
    }
    for (const char *bad : {"postgresql://labor@db.example", "postgresql://db/x?sslmode", "postgresql://db/x?a-b=1"}) {
        try {
            SqlStore::ParseServerLocation(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("ist ung\u00fcltig"))) << error.what();
        }
    }
    // Nothing listens on this socket folder.
    QTemporaryDir temp;
    try {
        TBRASKDataModule module("postgresql://labor@" + QString::fromUtf8(QUrl::toPercentEncoding(temp.path())) + "/braskon");
        ADD_FAILURE() << "opened";
    } catch (const DatabaseConnectionError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Der Datenbankserver postgresql://labor@"))) << error.what();
        EXPECT_TRUE(error.message().contains(QStringLiteral("nicht erreichbar"))) << error.what();
    }
}
