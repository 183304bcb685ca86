// The process that works on a table beside the tests: it appends and deletes records until it is killed, only
// appends a given number of records and ends, or deletes one record. It reports on standard output each
// append once it has returned and each deletion as it starts and ends.
#include "binary-dataset/bindata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>

namespace {

void Report(char what, int id) {
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%c %d\n", what, id);
    // Unbuffered, so that every report made before the kill reaches the test.
    if (write(STDOUT_FILENO, line, size_t(length)) != length)
        std::exit(3);
}

void DeleteCurrent(TBinaryDataSet& data) {
    const int id = data.FieldByName("ID").AsInteger();
    Report('d', id);
    data.Delete();
    Report('D', id);
}

// Deletes the record of this ID; false when the table has none.
bool DeleteRecord(TBinaryDataSet& data, int id) {
    for (data.First(); !data.Eof(); data.Next())
        if (data.FieldByName("ID").AsInteger() == id) {
            DeleteCurrent(data);
            return true;
        }
    return false;
}

} // namespace

// Arguments: table path, seed, first record id, and the number of records to append when it only appends;
// or table path, "delete" and the id of the record to delete.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    std::mt19937 random(unsigned(std::atoi(argv[2])));
    int next = std::atoi(argv[3]);
    const bool onlyAppend = argc == 5;
    const int end = onlyAppend ? next + std::atoi(argv[4]) : 0;
    try {
        TBinaryDataSet data;
        data.SetTableName(QString::fromLocal8Bit(argv[1]));
        data.Open();
        if (std::strcmp(argv[2], "delete") == 0)
            return DeleteRecord(data, std::atoi(argv[3])) ? 0 : 4;
        while (!onlyAppend || next < end) {
            if (onlyAppend || data.IsEmpty() || random() % 10 < 7) {
                data.Append();
                data.FieldByName("ID").SetAsInteger(next);
                data.FieldByName("TEXT").SetAsString("запись");
                data.Post();
                Report('A', next++);
            } else {
                data.First();
                for (unsigned steps = random() % 8; steps > 0; --steps)
                    data.Next();
                DeleteCurrent(data);
            }
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
