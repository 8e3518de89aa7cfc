#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_

class Transaction;

// One reversible change of the registry or the file system. Run only through Transaction::Execute:
// executed once, rolled back at most once (also after a failed Execute, to undo what it left
// behind), and committed by destruction.
class Operation {
 public:
  Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  // Finishes what the commit still has to do (removing files moved aside, restoring access lists).
  virtual ~Operation() = default;

  // Preparatory changes (a missing key or folder, a target moved aside) go into |sub_operations| as
  // operations of their own, so that they are rolled back after this one.
  virtual bool Execute(Transaction* sub_operations) = 0;
  // Undoes only what Execute recorded as done; errors are ignored.
  virtual void Rollback() = 0;
};

// Deletes |operation| (null is fine) through its virtual destructor.
void DestroyOperation(Operation* operation);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_OPERATION_H_
