/*
 * Keeps executed operations in a vector in the order they ran, each operation's preparatory
 * sub-operations just before it. Execute gathers those preparations in a temporary Transaction and
 * moves them over only if the operation succeeds. Rollback and the destructor both release
 * operations from the back of the vector.
 */
#include "desktop/windows/installer/service/transactions/transaction.h"

#include <utility>

#include "base/logging.h"

void DestroyOperation(Operation* operation) {
  delete operation;
}

Transaction::Transaction() = default;

Transaction::~Transaction() {
  DestroyAll();
}

bool Transaction::Execute(std::unique_ptr<Operation> operation) {
  if (!operation) {
    LOG(ERROR) << "Transaction::Execute called without an operation";
    return false;
  }
  Transaction sub_operations;
  if (!operation->Execute(&sub_operations)) {
    // The failing operation is undone before its preparations, which ran after it started. It is
    // then destroyed before them by the reset, so undo and destruction both run in reverse of how
    // they began.
    operation->Rollback();
    sub_operations.UndoAll();
    operation.reset();
    sub_operations.DestroyAll();
    return false;
  }
  for (auto& sub_operation : sub_operations.operations_)
    operations_.push_back(std::move(sub_operation));
  // The moved-from slots hold null pointers; clearing them leaves the temporary transaction empty,
  // so its destructor has nothing left to pop.
  sub_operations.operations_.clear();
  operations_.push_back(std::move(operation));
  return true;
}

void Transaction::Absorb(Transaction* other) {
  for (auto& operation : other->operations_)
    operations_.push_back(std::move(operation));
  other->operations_.clear();
}

void Transaction::Rollback() {
  UndoAll();
  DestroyAll();
}

void Transaction::UndoAll() {
  for (auto it = operations_.rbegin(); it != operations_.rend(); ++it)
    (*it)->Rollback();
}

void Transaction::DestroyAll() {
  // pop_back fixes the destruction order to newest first, which a plain clear() would not
  // guarantee.
  while (!operations_.empty())
    operations_.pop_back();
}
