// The storage logic shared by the SQL backends: every statement is a constant
// text with '?' placeholders and bound parameters; a backend supplies the
// connection, the statements that differ between engines and the schema.
#ifndef SITEHUB_SQL_STORAGE_H_
#define SITEHUB_SQL_STORAGE_H_

#include <map>
#include <string>
#include <vector>

#include "storage.h"

namespace sitehub {

// The tables and indexes both engines create, the same text for both (one
// schema); each engine adds its own plate index after them.
extern const char* const kSchemaTables[];
extern const size_t kSchemaTableCount;

// A bound parameter: an integer or a text.
struct SqlParam {
  SqlParam(int64_t v) : is_text(false), i(v) {}  // NOLINT: implicit on purpose
  SqlParam(uint64_t v) : is_text(false), i(static_cast<int64_t>(v)) {}  // NOLINT
  SqlParam(int v) : is_text(false), i(v) {}                             // NOLINT
  SqlParam(std::string v) : is_text(true), s(std::move(v)) {}           // NOLINT
  SqlParam(const char* v) : is_text(true), s(v) {}                      // NOLINT
  bool is_text;
  int64_t i = 0;
  std::string s;
};
using SqlParams = std::vector<SqlParam>;
using SqlRow = std::vector<std::string>;  // NULL reads as ""

class SqlStorage : public Storage {
 public:
  bool Write(const std::vector<CameraBatch>& batches, std::vector<WriteOutcome>* out) override;
  bool SetStatus(const std::string& camera, const siteproto::CameraStatus& status,
                 int64_t now_ms) override;
  bool Camera(const std::string& camera, CameraRow* out, bool* found) override;
  bool Cameras(std::vector<CameraRow>* out) override;
  bool SpacesOfZone(const std::string& zone, std::vector<SpaceRow>* out) override;
  bool Space(const std::string& camera, int space, SpaceRow* out, bool* found) override;
  bool FindPlate(const std::string& key, int limit, std::vector<EventRow>* out) override;
  bool StateBefore(const std::string& camera, int space, int64_t t_ms, int* state,
                   bool* found) override;
  bool ZoneEvents(const std::string& zone, int64_t from_ms, int64_t to_ms,
                  std::vector<EventRow>* out) override;
  int64_t DeleteOlderThan(int64_t cutoff_ms, int max_rows) override;
  int64_t EventCount() override;
  bool Sequences(const std::string& camera, uint64_t after, int limit,
                 std::vector<uint64_t>* out) override;
  bool BulkInsert(const std::vector<EventRow>& events) override;
  std::string error() const override { return error_; }

 protected:
  // Runs one statement; rows (when asked) get its result, `changes` the rows
  // it inserted, updated or deleted. False with error_ set.
  virtual bool Exec(const std::string& sql, const SqlParams& params,
                    std::vector<SqlRow>* rows = nullptr, int64_t* changes = nullptr) = 0;
  // Starts a write transaction.
  virtual bool Begin() = 0;
  // Appended to the SELECT of a camera's row inside Write (a row lock).
  virtual std::string LockClause() const = 0;
  // The plate search of at least three key characters: parameters key, limit.
  virtual std::string FindSql() const = 0;
  // The plate search of one or two key characters (a scan of the newest events):
  // parameters key, limit.
  virtual std::string ShortFindSql() const = 0;
  // Deletes a batch: parameters cutoff, limit.
  virtual std::string DeleteSql() const = 0;
  // The parameter FindSql() takes for `key`.
  virtual std::string FindParam(const std::string& key) const = 0;
  // The columns FindSql() and ShortFindSql() select, in order.
  static const char kEventColumns[];

  // Sets error_ to `why`; returns false.
  bool Fail(const std::string& why);
  std::string error_;

 private:
  // The part of Write for one camera, its row locked first.
  bool WriteCamera(const std::vector<const CameraBatch*>& group, WriteOutcome* out);
  // Upserts the event and moves its space when it is the newest; `resent`
  // tells whether the (camera, seq) was there already.
  bool StoreEvent(const EventRow& ev, bool* resent);
  // The sequences in (acked, dropped] never stored.
  bool CountLost(const std::string& camera, uint64_t acked, uint64_t dropped, int64_t* lost);
  // Moves `acked` over the stored sequences that follow it without a gap.
  bool Advance(const std::string& camera, uint64_t* acked);
  // Rolls back, keeping error_; returns false.
  bool Rollback();
};

}  // namespace sitehub

#endif  // SITEHUB_SQL_STORAGE_H_
