#include "account_store.h"

#include "secrets.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>

namespace brimvale::devserver {

namespace {

void report(const QString& what, const QSqlError& error)
{
    QTextStream(stderr) << "brimvale-devserver: " << what << ": " << error.text() << Qt::endl;
}

} // namespace

AccountStore::AccountStore(qint64 tokenTtlSeconds)
    // A unique connection name keeps two stores (as in tests) apart.
    : m_connection(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_tokenTtlSeconds(tokenTtlSeconds)
{
}

AccountStore::~AccountStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool AccountStore::open(const QString& databaseFile)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_connection);
    db.setDatabaseName(databaseFile);
    if (!db.open()) {
        report("cannot open " + databaseFile, db.lastError());
        return false;
    }
    return exec("PRAGMA foreign_keys = ON") &&
           exec("CREATE TABLE IF NOT EXISTS accounts ("
                " id INTEGER PRIMARY KEY,"
                " name TEXT NOT NULL,"
                " email TEXT NOT NULL UNIQUE,"
                " password_hash TEXT NOT NULL,"
                " brim_id TEXT NOT NULL,"
                " created_at INTEGER NOT NULL)") &&
           exec("CREATE TABLE IF NOT EXISTS tokens ("
                " digest TEXT PRIMARY KEY,"
                " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
                " expires_at INTEGER NOT NULL)");
}

QString AccountStore::normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

AccountStore::CreateResult AccountStore::create(const QString& name, const QString& email,
                                                const QString& password, const QString& brimId)
{
    const QString normalized = normalizedEmail(email);
    QSqlQuery find(QSqlDatabase::database(m_connection));
    find.prepare("SELECT 1 FROM accounts WHERE email = ?");
    find.addBindValue(normalized);
    if (!find.exec()) {
        report("account lookup failed", find.lastError());
        return {};
    }
    // Checked before hashing: the hash is the slow part and would be wasted.
    if (find.next())
        return {Outcome::DuplicateEmail, {}};

    const QByteArray hash = Secrets::hashPassword(password);
    if (hash.isEmpty())
        return {};
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare("INSERT INTO accounts (name, email, password_hash, brim_id, created_at)"
                   " VALUES (?, ?, ?, ?, ?)");
    insert.addBindValue(name);
    insert.addBindValue(normalized);
    insert.addBindValue(QString::fromLatin1(hash));
    insert.addBindValue(brimId);
    insert.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!insert.exec()) {
        report("account insert failed", insert.lastError());
        return {};
    }
    return {Outcome::Created, {insert.lastInsertId().toLongLong(), name}};
}

std::optional<Account> AccountStore::authenticate(const QString& email, const QString& password)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare("SELECT id, name, password_hash FROM accounts WHERE email = ?");
    query.addBindValue(normalizedEmail(email));
    if (!query.exec()) {
        report("account lookup failed", query.lastError());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    if (!Secrets::verifyPassword(query.value(2).toString().toLatin1(), password))
        return std::nullopt;
    return Account{query.value(0).toLongLong(), query.value(1).toString()};
}

std::optional<IssuedToken> AccountStore::issueToken(qint64 accountId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery purge(QSqlDatabase::database(m_connection));
    purge.prepare("DELETE FROM tokens WHERE expires_at <= ?");
    purge.addBindValue(now);
    purge.exec(); // housekeeping only; a failure leaves dead rows behind

    IssuedToken issued{Secrets::newToken(),
                       QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).addSecs(m_tokenTtlSeconds)};
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare("INSERT INTO tokens (digest, account_id, expires_at) VALUES (?, ?, ?)");
    insert.addBindValue(QString::fromLatin1(Secrets::tokenDigest(issued.token)));
    insert.addBindValue(accountId);
    insert.addBindValue(issued.expires.toMSecsSinceEpoch());
    if (!insert.exec()) {
        report("token insert failed", insert.lastError());
        return std::nullopt;
    }
    return issued;
}

std::optional<QString> AccountStore::nameForToken(const QByteArray& token)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare("SELECT accounts.name FROM tokens JOIN accounts ON accounts.id = tokens.account_id"
                  " WHERE tokens.digest = ? AND tokens.expires_at > ?");
    query.addBindValue(QString::fromLatin1(Secrets::tokenDigest(token)));
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!query.exec()) {
        report("token lookup failed", query.lastError());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool AccountStore::exec(const QString& statement)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (query.exec(statement))
        return true;
    report("database setup failed", query.lastError());
    return false;
}

} // namespace brimvale::devserver
