/*
 * Wraps one sqlite3 connection. SQL runs in two ways. The one-shot helpers execute, run and query
 * keep prepared statements in a per-connection cache keyed by their exact text and reset them
 * after each use. prepare instead hands out a Statement that the caller owns and steps by hand.
 * Values are bound and read through the Value variant in both ways. open only accepts an existing
 * file and proves it is a database by reading its schema, create makes or opens a file for
 * writing, and backupTo copies everything into such a file. Connections are opened with NOMUTEX,
 * so one connection must not be used from several threads at the same time.
 */
#include "SQLiteDatabase.h"

#include <sqlite3.h>

#include <cctype>

namespace cookies {

SQLiteDatabase::Statement::Statement(sqlite3_stmt* statement, SQLiteDatabase* database)
    : statement_(statement), database_(database) {}

// The source is left with a null statement, and sqlite3_finalize(nullptr) does nothing, so the
// moved-from object destructs harmlessly.
SQLiteDatabase::Statement::Statement(Statement&& other) noexcept
    : statement_(other.statement_), database_(other.database_), failed_(other.failed_) {
    other.statement_ = nullptr;
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.statement_;
        database_ = other.database_;
        failed_ = other.failed_;
        other.statement_ = nullptr;
    }
    return *this;
}

SQLiteDatabase::Statement::~Statement() {
    sqlite3_finalize(statement_);
}

// failed_ keeps the bind result so that later checks can tell a bind failure apart.
bool SQLiteDatabase::Statement::bind(const std::vector<Value>& values) {
    failed_ = !bindValues(statement_, values);
    return !failed_;
}

// Resetting and clearing first lets a statement that was cached or already stepped start afresh,
// and any parameter without a value reads as NULL. Parameters are numbered from 1. A value past
// the statement's parameter count makes the bind fail, which returns false. SQLITE_TRANSIENT makes
// SQLite copy the text and bytes.
bool SQLiteDatabase::bindValues(sqlite3_stmt* statement, const std::vector<Value>& values) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    int index = 1;
    for (const auto& value : values) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(statement, index);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(statement, index, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(statement, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            rc = sqlite3_bind_text64(statement, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&value)) {
            // An empty vector has no data pointer, which SQLite would bind as NULL.
            rc = b->empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                            : sqlite3_bind_blob64(statement, index, b->data(), b->size(), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            return false;
        }
        ++index;
    }
    return true;
}

// Returns true once per row. After the last row, or on an error, it returns false, and failed_
// says which of the two happened.
bool SQLiteDatabase::Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    failed_ = rc != SQLITE_DONE;
    return false;
}

// A reset keeps the current bindings.
void SQLiteDatabase::Statement::reset() {
    sqlite3_reset(statement_);
}

int SQLiteDatabase::Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}

std::string SQLiteDatabase::Statement::columnName(int index) const {
    const char* name = sqlite3_column_name(statement_, index);
    return name != nullptr ? name : "";
}

bool SQLiteDatabase::Statement::isNull(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

std::int64_t SQLiteDatabase::Statement::integer(int index) const {
    return sqlite3_column_int64(statement_, index);
}

// The text is fetched before the byte count, so the length matches the converted text. A NULL
// column gives an empty string.
std::string SQLiteDatabase::Statement::text(int index) const {
    const auto* bytes = sqlite3_column_text(statement_, index);
    const int length = sqlite3_column_bytes(statement_, index);
    return bytes != nullptr
               ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
               : std::string();
}

// A NULL column and a zero-length blob both give a null pointer, so both read as an empty vector.
std::vector<std::uint8_t> SQLiteDatabase::Statement::bytes(int index) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
    const int length = sqlite3_column_bytes(statement_, index);
    return data != nullptr ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>();
}

SQLiteDatabase::Value SQLiteDatabase::Statement::column(int index) const {
    return columnValue(statement_, index);
}

// Maps the column's storage class onto Value, and NULL becomes monostate. An empty text reads as
// an empty string, not as monostate.
SQLiteDatabase::Value SQLiteDatabase::columnValue(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
        const auto* bytes = sqlite3_column_text(statement, index);
        const int length = sqlite3_column_bytes(statement, index);
        return bytes != nullptr
                   ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
                   : std::string();
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
        const int length = sqlite3_column_bytes(statement, index);
        return data != nullptr ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>();
    }
    default:
        return std::monostate{};
    }
}

// Doubles each embedded quote, so a"b becomes "a""b".
std::string SQLiteDatabase::quotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// The file check runs first so that a missing file is reported as SQLITE_CANTOPEN with a plain
// message. The object is built even when opening fails, so its destructor closes any handle SQLite
// allocated. Error codes are masked to their primary code, so 526 (SQLITE_CANTOPEN_ISDIR) is
// reported as 14.
std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const std::filesystem::path& path, Mode mode,
                                                     std::string* error, int busyTimeoutMilliseconds,
                                                     int* errorCode) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error != nullptr) {
            *error = "no database file at " + path.string();
        }
        if (errorCode != nullptr) {
            *errorCode = SQLITE_CANTOPEN;
        }
        return nullptr;
    }
    sqlite3* handle = nullptr;
    const int flags =
        (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    std::unique_ptr<SQLiteDatabase> database(new SQLiteDatabase(handle));
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        }
        if (errorCode != nullptr) {
            *errorCode = rc & 0xff;
        }
        return nullptr;
    }
    // Setting the busy timeout before the first read makes the schema check wait for a locked file
    // instead of failing at once.
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    sqlite3_extended_result_codes(handle, 1);
    // Opening is lazy: reading the schema proves the file is a database.
    if (!database->execute("SELECT count(*) FROM sqlite_master")) {
        if (error != nullptr) {
            *error = database->lastError();
        }
        if (errorCode != nullptr) {
            *errorCode = database->lastErrorCode();
        }
        return nullptr;
    }
    return database;
}

// The file may be new, so there is no schema check here. The busy timeout is fixed at 5000 ms.
std::unique_ptr<SQLiteDatabase> SQLiteDatabase::create(const std::filesystem::path& path,
                                                       std::string* error) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<SQLiteDatabase> database(new SQLiteDatabase(handle));
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        }
        return nullptr;
    }
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    return database;
}

// close_v2 waits to release the connection until any Statement still held by a caller has been
// finalised.
SQLiteDatabase::~SQLiteDatabase() {
    for (const auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle_);
}

// Returns a cached statement exactly as it was left. Its users reset it, directly or through
// bindValues, before binding and stepping it again.
sqlite3_stmt* SQLiteDatabase::cached(const std::string& sql, bool singleOnly) {
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) !=
            SQLITE_OK ||
        statement == nullptr) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // With singleOnly set, the text after the first statement may hold only semicolons and
    // whitespace. Otherwise the statement is finalised and not kept.
    if (singleOnly && tail != nullptr) {
        for (; *tail != '\0'; ++tail) {
            if (*tail != ';' && std::isspace(static_cast<unsigned char>(*tail)) == 0) {
                // Not kept: several statements (prepared fine, so the
                // connection's last result is no error).
                sqlite3_finalize(statement);
                return nullptr;
            }
        }
    }
    // A connection runs a handful of distinct statements; texts made per
    // cookie (which would grow the cache without end) start it afresh.
    constexpr std::size_t kMostKept = 64;
    // When the 65th distinct text arrives, all 64 kept statements are finalised and the cache
    // restarts with the new one alone. Cached pointers are used only inside the method that asked
    // for them.
    if (statements_.size() >= kMostKept) {
        for (const auto& [text, kept] : statements_) {
            sqlite3_finalize(kept);
        }
        statements_.clear();
    }
    statements_.emplace(sql, statement);
    return statement;
}

// The statement is not cached and belongs to the returned Statement. Any text after the first
// statement is ignored.
std::optional<SQLiteDatabase::Statement> SQLiteDatabase::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
            SQLITE_OK ||
        statement == nullptr) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    return Statement(statement, this);
}

// Steps to completion and discards the rows.
bool SQLiteDatabase::execute(const std::string& sql) {
    sqlite3_stmt* statement = cached(sql, true);
    if (statement == nullptr) {
        // A statement that did not prepare has failed (a busy store was
        // waited for once already); several statements run one by one.
        return sqlite3_errcode(handle_) == SQLITE_OK &&
               sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // A step error other than SQLITE_DONE, such as a busy store or a constraint, makes execute
    // report false.
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    // Resetting keeps the step's error as the connection's last one.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

// sqlite3_changes counts the rows changed by the most recent INSERT, UPDATE or DELETE on this
// connection. For any other kind of statement it still reports that earlier count.
std::optional<int> SQLiteDatabase::run(const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* statement = cached(sql);
    if (statement == nullptr || !bindValues(statement, values)) {
        return std::nullopt;
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        return std::nullopt;
    }
    return sqlite3_changes(handle_);
}

std::optional<std::vector<SQLiteDatabase::Row>> SQLiteDatabase::query(const std::string& sql,
                                                                      const std::vector<Value>& values) {
    sqlite3_stmt* statement = cached(sql);
    if (statement == nullptr || !bindValues(statement, values)) {
        return std::nullopt;
    }
    std::vector<Row> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Counted after stepping: a kept statement prepared before a change
        // of the table is prepared anew by its first step.
        const int columns = sqlite3_column_count(statement);
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            row.push_back(columnValue(statement, i));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        return std::nullopt;
    }
    return rows;
}

// IMMEDIATE takes the write lock at the start, so a busy store shows up here, within the busy
// timeout, and not partway through the transaction.
bool SQLiteDatabase::begin() {
    return execute("BEGIN IMMEDIATE");
}

bool SQLiteDatabase::commit() {
    return execute("COMMIT");
}

// Rolls back only when a transaction is open, so it can be called after a failed commit or with no
// transaction at all.
void SQLiteDatabase::rollback() {
    if (sqlite3_get_autocommit(handle_) == 0) {
        execute("ROLLBACK");
    }
}

bool SQLiteDatabase::hasTable(const std::string& table) {
    // The name is bound as ?1, not written into the SQL text.
    const auto rows = query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {table});
    return rows && !rows->empty();
}

std::vector<SQLiteDatabase::ColumnInfo> SQLiteDatabase::columnInfoOfTable(const std::string& table) {
    std::vector<ColumnInfo> columns;
    // table_info cannot take a bound table name; the name is checked to be a real table first.
    if (!hasTable(table)) {
        return columns;
    }
    std::string quoted = "\"";
    for (const char c : table) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += "\"";
    auto statement = prepare("PRAGMA table_info(" + quoted + ")");
    if (!statement) {
        return columns;
    }
    // table_info returns cid, name, type, notnull, dflt_value and pk, and indexes 1 to 4 are read
    // here. A NULL default leaves defaultValue unset.
    while (statement->step()) {
        ColumnInfo info;
        info.name = statement->text(1);
        info.type = statement->text(2);
        info.notNull = statement->integer(3) != 0;
        if (!statement->isNull(4)) {
            info.defaultValue = statement->text(4);
        }
        columns.push_back(std::move(info));
    }
    return columns;
}

std::vector<std::string> SQLiteDatabase::columnsOfTable(const std::string& table) {
    std::vector<std::string> names;
    for (auto& info : columnInfoOfTable(table)) {
        names.push_back(std::move(info.name));
    }
    return names;
}

std::int64_t SQLiteDatabase::userVersion() {
    const auto rows = query("PRAGMA user_version");
    if (!rows || rows->empty() || !std::holds_alternative<std::int64_t>(rows->front().front())) {
        return 0;
    }
    return std::get<std::int64_t>(rows->front().front());
}

std::string SQLiteDatabase::integrityCheck() {
    const auto rows = query("PRAGMA integrity_check");
    if (!rows || rows->empty()) {
        return lastError();
    }
    const auto* text = std::get_if<std::string>(&rows->front().front());
    return text != nullptr ? *text : "";
}

std::string SQLiteDatabase::quickCheck() {
    const auto rows = query("PRAGMA quick_check");
    if (!rows || rows->empty()) {
        return lastError();
    }
    const auto* text = std::get_if<std::string>(&rows->front().front());
    return text != nullptr ? *text : "";
}

// The destination is opened with create, and a single step of -1 copies every page. The target
// connection closes when this method returns.
bool SQLiteDatabase::backupTo(const std::filesystem::path& destination, std::string* error) {
    auto target = create(destination, error);
    if (!target) {
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(target->handle_, "main", handle_, "main");
    if (backup == nullptr) {
        if (error != nullptr) {
            *error = target->lastError();
        }
        return false;
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        if (error != nullptr) {
            *error = sqlite3_errstr(stepped != SQLITE_DONE ? stepped : finished);
        }
        return false;
    }
    return true;
}

std::string SQLiteDatabase::lastError() const {
    return sqlite3_errmsg(handle_);
}

// Masked to the primary result code, as open does.
int SQLiteDatabase::lastErrorCode() const {
    return sqlite3_errcode(handle_) & 0xff;
}

// The rowid of the last successful insert on this connection.
std::int64_t SQLiteDatabase::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(handle_);
}

} // namespace cookies
