// The dataset's state machine: opening and closing, moving the current record, editing, filtering, and
// telling the data links.
#include "framework/DataSet.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace {

// Messages raised as EDatabaseError by the checks below: EmptyDataSet serves Edit and Delete, and
// NotEditing serves Post and StoreFieldData.
const QString ClosedDataSet = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString EmptyDataSet = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString NotEditing = QStringLiteral("Dataset not in edit or insert mode");

} // namespace

// Registers the link in the dataset's list so that DataEvent reaches it; Linked stays set until
// one side is destroyed.
TDataLink::TDataLink(TDataSet& DataSet) : Linked(&DataSet) {
    DataSet.Links.push_back(this);
}

// Linked is null when the dataset was destroyed first and cleared it; in that case there is no
// list to leave.
TDataLink::~TDataLink() {
    if (Linked)
        std::erase(Linked->Links, this);
}

TDataSet::TDataSet() = default;

// Cuts each link loose, so a link destroyed later does not touch this dataset's list.
TDataSet::~TDataSet() {
    for (TDataLink* link : Links)
        link->Linked = nullptr;
}

void TDataSet::Open() {
    // Opening an active dataset does nothing and fires no events.
    if (Active())
        return;
    Notify(BeforeOpen);
    bool cursorOpen = false;
    try {
        InternalOpen();
        cursorOpen = true;
        Buffer = AllocRecordBuffer();
        Scratch = AllocRecordBuffer();
        PeekBuffer = AllocRecordBuffer();
        // Set before the first read, so Active() is true while GetRecord and any filter handler
        // run.
        FState = dsBrowse;
        ReadFirst();
    } catch (...) {
        // On any failure the dataset goes back to inactive. The cursor is closed only if
        // InternalOpen succeeded, the fields are dropped, and the error is rethrown with no data
        // event and no AfterOpen; BeforeOpen has already fired.
        FState = dsInactive;
        HasRecord = false;
        if (cursorOpen)
            InternalClose();
        FFields.clear();
        throw;
    }
    DataEvent(deDataSetChange);
    Notify(AfterOpen);
}

void TDataSet::Close() {
    if (!Active())
        return;
    Notify(BeforeClose);
    CloseSilently();
    Notify(AfterClose);
}

// Frees every buffer and drops the fields so that a later Open starts from nothing. Links still
// hear deDataSetChange. Bof and Eof are both set, as for an empty dataset.
void TDataSet::CloseSilently() {
    if (!Active())
        return;
    InternalClose();
    FFields.clear();
    Buffer.clear();
    Scratch.clear();
    Saved.clear();
    PeekBuffer.clear();
    HasRecord = false;
    FModified = false;
    FBof = FEof = true;
    FState = dsInactive;
    DataEvent(deDataSetChange);
}

// A linear scan in field order; the first match wins, and nullptr means there is no such field.
TField* TDataSet::FindField(const QString& FieldName) const {
    for (const auto& field : FFields)
        if (field->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const QString& FieldName) const {
    TField* field = FindField(FieldName);
    if (!field)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(FieldName));
    return *field;
}

void TDataSet::First() {
    // CheckBrowseMode first posts a modified edit or cancels an unmodified one, so a move does not
    // carry a pending record along.
    CheckBrowseMode();
    Scroll([this] { ReadFirst(); });
}

void TDataSet::Last() {
    CheckBrowseMode();
    Scroll([this] { ReadLast(); });
}

void TDataSet::Next() {
    CheckBrowseMode();
    // At Eof the call returns without any scroll events. A failed gmNext leaves the current record
    // in place and only sets Eof.
    if (FEof)
        return;
    Scroll([this] {
        // Puts the subclass cursor back on the current record, since a peek or a failed read may
        // have moved it.
        UpdateCursorPos();
        if (ReadInto(gmNext, true))
            FBof = false;
        else
            FEof = true;
    });
}

void TDataSet::Prior() {
    CheckBrowseMode();
    if (FBof)
        return;
    Scroll([this] {
        UpdateCursorPos();
        if (ReadInto(gmPrior, true))
            FEof = false;
        else
            FBof = true;
    });
}

TBookmark TDataSet::GetBookmark() const {
    // An empty dataset answers NoBookmark.
    return HasRecord ? GetBookmarkData(Buffer) : NoBookmark;
}

void TDataSet::GotoBookmark(TBookmark Bookmark) {
    CheckBrowseMode();
    Scroll([&] {
        InternalGotoBookmark(Bookmark);
        // Resync(true) raises when the record is gone or the filter rejects it. The raise happens
        // inside Scroll, so BeforeScroll has fired, but no scroll data event or AfterScroll
        // follows.
        Resync(true);
    });
}

bool TDataSet::BookmarkValid(TBookmark Bookmark) {
    // Reads through a peek, so the filter counts and the current record stays put. A read error
    // also gives false.
    return TRecordPeek(*this, Bookmark).Found();
}

void TDataSet::Append() {
    CheckBrowseMode();
    CheckCanModify();
    Notify(BeforeInsert);
    // Saves both the buffer and whether a record existed, so Cancel can bring back even an empty
    // dataset's state.
    Saved = Buffer;
    SavedHasRecord = HasRecord;
    InternalInitRecord(Buffer);
    // NoBookmark stays until InternalPost gives the buffer its real bookmark; HasRecord is set so
    // the fields can write the new record.
    SetBookmarkData(Buffer, NoBookmark);
    HasRecord = true;
    FState = dsInsert;
    FModified = false;
    Notify(OnNewRecord);
    Notify(AfterInsert);
}

void TDataSet::Edit() {
    CheckActive();
    // Calling Edit while editing or inserting does nothing, and no events fire.
    if (FState == dsEdit || FState == dsInsert)
        return;
    CheckCanModify();
    if (!HasRecord)
        throw EDatabaseError(EmptyDataSet);
    Notify(BeforeEdit);
    Saved = Buffer;
    SavedHasRecord = true;
    FState = dsEdit;
    FModified = false;
    Notify(AfterEdit);
}

void TDataSet::Post() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError(NotEditing);
    Notify(BeforePost);
    // Captured before the state returns to browse. If BeforePost or InternalPost raises, the state
    // stays edit or insert with the changes kept.
    const bool appending = FState == dsInsert;
    InternalPost();
    FState = dsBrowse;
    FModified = false;
    if (appending) {
        // Read back like any record, so that the filter has its say before anyone is told.
        const TBookmark added = GetBookmarkData(Buffer);
        // Resync(false) may land on a neighbour when the filter rejects the new record, yet
        // deRecordAppended still carries the new record's bookmark.
        InternalGotoBookmark(added);
        Resync(false);
        DataEvent(deRecordAppended, added);
        DataEvent(deDataSetScroll);
    } else if (FFiltered && OnFilterRecord) {
        // The edit may have made the filter reject the record: then it leaves the view like a deleted one.
        const TBookmark edited = GetBookmarkData(Buffer);
        InternalGotoBookmark(edited);
        Resync(false);
        // The record passed the filter only if the re-read landed on the same bookmark; otherwise
        // Resync moved to a neighbour or found none.
        if (HasRecord && GetBookmarkData(Buffer) == edited) {
            DataEvent(deRecordChange);
        } else {
            DataEvent(deRecordDeleted, edited);
            DataEvent(deDataSetScroll);
        }
    } else {
        // Without a filter handler the edited record cannot leave the view, so a plain change
        // event is enough.
        DataEvent(deRecordChange);
    }
    Notify(AfterPost);
}

void TDataSet::Cancel() {
    // Outside edit or insert nothing happens, not even BeforeCancel.
    if (FState != dsEdit && FState != dsInsert)
        return;
    Notify(BeforeCancel);
    EndEditing();
    DataEvent(deRecordChange);
    Notify(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    if (FState == dsInsert) {
        // Deleting during an insert only discards the unposted record, with Cancel's events
        // instead of the delete events.
        Cancel();
        return;
    }
    if (!HasRecord)
        throw EDatabaseError(EmptyDataSet);
    CheckCanModify();
    Notify(BeforeDelete);
    Scroll([this] {
        if (FState == dsEdit)
            EndEditing(); // the pending changes go with the record
        const TBookmark gone = GetBookmarkData(Buffer);
        // EndEditing set CursorPosChanged, so this places the subclass cursor on the record about
        // to be removed.
        UpdateCursorPos();
        InternalDelete();
        // The neighbour is current before anyone hears of the deletion: a listener that reads records moves
        // the cursor, and the resync must not start from where it left it.
        Resync(false);
        DataEvent(deRecordDeleted, gone);
    });
    Notify(AfterDelete);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    UpdateCursorPos();
    InternalRefresh();
    // Without a current record the view restarts at the first record. Links hear deDataSetChange,
    // with no scroll events.
    if (HasRecord)
        Resync(false);
    else
        ReadFirst();
    DataEvent(deDataSetChange);
}

void TDataSet::Reopen() {
    // Close's events fire even when Open then raises, which leaves the dataset closed.
    Close();
    Open();
}

void TDataSet::SetFiltered(bool Value) {
    if (Value == FFiltered)
        return;
    // Toggling while open first leaves edit mode. The view then restarts at the first record,
    // since the current one may now be rejected. A closed dataset only stores the flag.
    if (Active())
        CheckBrowseMode();
    FFiltered = Value;
    if (Active()) {
        ReadFirst();
        DataEvent(deDataSetChange);
    }
}

std::vector<TBookmark> TDataSet::VisibleBookmarks() {
    CheckActive();
    std::vector<TBookmark> bookmarks;
    // A negative count reserves nothing.
    bookmarks.reserve(size_t(std::max(0, GetRecordCount())));
    // InternalFirst moves the subclass cursor away from the current record, and this flag makes
    // the next move put it back. Reads land in PeekBuffer, so Buffer, HasRecord and the events
    // stay untouched.
    CursorPosChanged = true;
    InternalFirst();
    while (GetRecord(PeekBuffer, gmNext, false) == grOK)
        bookmarks.push_back(GetBookmarkData(PeekBuffer));
    return bookmarks;
}

TDataSet::TRecordPeek::TRecordPeek(TDataSet& DataSet, TBookmark Bookmark, TStorageWait Wait)
    : Owner(DataSet) {
    Owner.CheckActive();
    TRecordBuffer* source = nullptr;
    // The current record needs no storage access; fields read Buffer directly.
    if (Owner.HasRecord && Owner.GetBookmarkData(Owner.Buffer) == Bookmark) {
        source = &Owner.Buffer;
    } else {
        Owner.CursorPosChanged = true;
        bool known = true;
        try {
            Owner.InternalGotoBookmark(Bookmark);
        } catch (const Exception&) {
            // A bookmark the storage no longer knows is a record that is gone.
            known = false;
        }
        // The wait mode applies only to the read and is restored when the constructor ends. A
        // rejected bookmark gives not found with an empty Error; a read that raises gives not
        // found with its message.
        const QScopedValueRollback wait(Owner.FStorageWait, Wait);
        try {
            if (known && Owner.GetRecord(Owner.PeekBuffer, gmCurrent, false) == grOK)
                source = &Owner.PeekBuffer;
        } catch (const Exception& error) {
            FError = error.message();
        }
    }
    Owner.Peeking = true;
    Owner.PeekSource = source;
    FFound = source != nullptr;
}

TDataSet::TRecordPeek::~TRecordPeek() {
    // Only the flag is cleared; PeekSource is ignored while Peeking is false.
    Owner.Peeking = false;
}

uint8_t* TDataSet::ActiveBuffer() {
    // The filter state is checked before a peek, so a filter handler run during a peek's read sees
    // the record under test.
    if (FState == dsFilter)
        return FilterBuffer->data();
    if (Peeking)
        return PeekSource ? PeekSource->data() : nullptr;
    return HasRecord ? Buffer.data() : nullptr;
}

void TDataSet::CreateFields() {
    // Drops any earlier fields and builds one per definition, in FieldDefs order.
    FFields.clear();
    for (const TFieldDef& def : FieldDefs)
        FFields.push_back(std::make_unique<TField>(*this, def));
}

bool TDataSet::AcceptRecord(TRecordBuffer& Record) {
    // With filtering off or no handler, every record passes.
    if (!FFiltered || !OnFilterRecord)
        return true;
    // The handler may raise: the state and the buffer under test are put back in any case.
    struct Restore {
        TDataSet& DataSet;
        TDataSetState State;
        TRecordBuffer* Buffer;
        ~Restore() {
            DataSet.FState = State;
            DataSet.FilterBuffer = Buffer;
        }
    } restore{*this, FState, FilterBuffer};
    FilterBuffer = &Record;
    FState = dsFilter;
    // Accept starts true, so a handler that leaves it alone keeps the record.
    bool accept = true;
    OnFilterRecord(this, accept);
    return accept;
}

void TDataSet::UpdateCursorPos() {
    // A record being inserted has no place in the storage yet.
    if (CursorPosChanged && HasRecord && FState != dsInsert)
        InternalSetToRecord(Buffer);
    // Cleared even when nothing was moved, since with no record or an insert there is no place to
    // return to.
    CursorPosChanged = false;
}

void TDataSet::Resync(bool Exact) {
    // When gmCurrent fails, the next record is tried and then the prior one. If neither exists,
    // the dataset counts as empty with Bof and Eof set, and Buffer keeps stale bytes hidden by
    // HasRecord.
    bool found = ReadInto(gmCurrent, Exact);
    if (!found && Exact)
        throw EDatabaseError(QStringLiteral("Record not found"));
    if (!found)
        found = ReadInto(gmNext, false) || ReadInto(gmPrior, false);
    HasRecord = found;
    FBof = FEof = !found;
}

void TDataSet::CheckActive() const {
    if (!Active())
        throw EDatabaseError(ClosedDataSet);
}

void TDataSet::CheckInactive() const {
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    // Post may raise here, leaving edit mode in place and the caller's operation undone.
    if (FModified)
        Post();
    else
        Cancel();
}

void TDataSet::CheckCanModify() const {
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::Scroll(const std::function<void()>& Move) {
    Notify(BeforeScroll);
    // If Move raises, the scroll data event and AfterScroll are skipped.
    Move();
    DataEvent(deDataSetScroll);
    Notify(AfterScroll);
}

void TDataSet::StoreFieldData(TField& Field, const void* Data) {
    // Refused during a peek even in edit mode, since the fields would then point at the peeked
    // record.
    if (Peeking || (FState != dsEdit && FState != dsInsert))
        throw EDatabaseError(NotEditing);
    SetFieldData(Field, Data);
    FModified = true;
}

void TDataSet::ReadFirst() {
    InternalFirst();
    HasRecord = ReadInto(gmNext, true);
    // Bof is set even when a record is found, because the cursor starts at the beginning; an empty
    // dataset has both flags set.
    FBof = true;
    FEof = !HasRecord;
}

void TDataSet::ReadLast() {
    InternalLast();
    HasRecord = ReadInto(gmPrior, true);
    FEof = true;
    FBof = !HasRecord;
}

bool TDataSet::ReadInto(TGetMode Mode, bool DoCheck) {
    const bool found = GetRecord(Scratch, Mode, DoCheck) == grOK;
    if (found)
        std::swap(Buffer, Scratch);
    // A failed read may leave the subclass's cursor anywhere.
    CursorPosChanged = !found;
    return found;
}

void TDataSet::EndEditing() {
    Buffer = Saved;
    HasRecord = SavedHasRecord;
    FState = dsBrowse;
    FModified = false;
    // Set so that the next move puts the subclass cursor back on the restored record.
    CursorPosChanged = true;
}

void TDataSet::EnableControls() {
    // A call at a count of zero does nothing. Only the call that brings the count back to zero
    // with an event held sends a single deDataSetChange, whatever kinds were held.
    if (FDisableCount == 0 || --FDisableCount > 0 || !FEventHeld)
        return;
    FEventHeld = false;
    DataEvent(deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent Event, TBookmark Info) {
    if (FDisableCount > 0) {
        // While disabled, the events and their bookmarks are dropped; only the fact that one came
        // is kept.
        FEventHeld = true;
        return;
    }
    // The size is re-read on each pass, so a link that a handler adds during the loop also hears
    // the event.
    for (size_t i = 0; i < Links.size(); ++i)
        Links[i]->DataEvent(Event, Info);
}
