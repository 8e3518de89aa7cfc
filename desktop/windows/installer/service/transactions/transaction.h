#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTION_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "desktop/windows/installer/service/transactions/operation.h"

// The executed operations of one change set, in execution order, each preparatory operation before
// the operation that needed it. Destroying the transaction commits it; Rollback undoes it.
class Transaction {
 public:
  Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Commit. Operations are always destroyed newest first, here and in Rollback, so that access lists
  // saved on top of each other are put back in the reverse order in which they were taken.
  ~Transaction();

  // Runs |operation| with a fresh transaction for its preparatory operations. On success this
  // transaction owns both; on failure the operation and its preparations are rolled back and
  // destroyed, and this transaction is left as it was.
  bool Execute(std::unique_ptr<Operation> operation);

  // Takes over the executed operations of |other|, after its own and in their order, as if they
  // had been executed here; |other| is left empty. A change set that succeeded on its own becomes
  // part of this one: undone with it, committed with it.
  void Absorb(Transaction* other);

  // Undoes every operation, newest first, then destroys them; the transaction is empty afterwards,
  // so a second call does nothing.
  void Rollback();

  bool empty() const { return operations_.empty(); }
  size_t size() const { return operations_.size(); }

 private:
  void UndoAll();
  void DestroyAll();

  std::vector<std::unique_ptr<Operation>> operations_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTION_H_
