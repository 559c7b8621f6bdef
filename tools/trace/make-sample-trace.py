#!/usr/bin/env python3
"""Writes a made-up trace file in the library's format (every optional column and the title
line) for trying pirasql-trace on a large or busy trace: a day of keyed reads, browsing with
read-ahead, appends, updates, locks, some failures, a lost connection and a call that never
ends. The clock is simulated, so the file comes out the same for the same seed.

usage: make-sample-trace.py OUT.csv [--mb SIZE] [--calls N] [--seed S]
"""
import argparse
import datetime
import random

TABLES = ["clienti", "ordini", "righe_ordine", "articoli", "magazzino"]


def elapsed(us):
    s, u = divmod(us, 1000000)
    h, s = divmod(s, 3600)
    m, s = divmod(s, 60)
    return "%d:%02d:%02d.%03d'%03d" % (h, m, s, u // 1000, u % 1000)


class Out:
    def __init__(self, f, start):
        self.f = f
        self.start = start
        self.t = 0  # simulated microseconds since the log was opened
        self.call = 0  # begin of the current call
        self.id = 0
        self.day = None
        self.start_ms = (start.hour * 3600 + start.minute * 60 + start.second) * 1000
        self.size = 0
        self.buf = []

    def date(self):
        total = self.start_ms + self.t // 1000
        day, ms = divmod(total, 86400000)
        if day != self.day:
            self.day = day
            self.prefix = (self.start.date() + datetime.timedelta(days=day)).strftime("%Y/%m/%d ")
        s, ms = divmod(ms, 1000)
        h, s = divmod(s, 3600)
        m, s = divmod(s, 60)
        return "%s%02d:%02d:%02d.%03d" % (self.prefix, h, m, s, ms)

    def line(self, mode, level, arg, loc, iv, sv, msg):
        self.id += 1
        if mode == 0:
            self.call = self.t
            prof = "(0) Counter=0"
        elif mode == 1:
            prof = "(1) " + elapsed(self.t - self.call)
        else:
            prof = ""
        s = "%d;%s;%s;%s;%d;%s;%s;%d;%s;%s\r\n" % (
            self.id, self.date(), elapsed(self.t), prof, level, arg, loc, iv, sv, msg)
        self.size += len(s)
        self.buf.append(s)
        if len(self.buf) >= 4096:
            self.flush()

    def flush(self):
        self.f.write("".join(self.buf))
        self.buf = []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--mb", type=float, default=0, help="stop at about this many megabytes")
    ap.add_argument("--calls", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    limit = int(a.mb * 1024 * 1024) if a.mb else None
    with open(a.out, "w", encoding="cp1252", newline="") as f:
        o = Out(f, datetime.datetime(2026, 3, 2, 8, 0, 0))
        f.write("logID;Date;gCounter(h:m:s.mmm'uuu);Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;"
                "intValue;strValue;Message\r\n")
        o.line(-1, 9999, "DEBUG", "_logInit", 0, "", "checkPoint")
        o.line(0, 901, "ZEMOK", "Sql_Init", -1, "", "server='db01', schema='ditta', utente='abal'")
        batch = {}
        lost = False
        n = 0
        lost_at = a.calls // 2 if not limit else 5000
        while (limit and o.size < limit) or (not limit and n < a.calls):
            n += 1
            o.t += int(rnd.lognormvariate(7.5, 1.0)) + (rnd.randrange(2000000, 9000000) if rnd.random() < 0.01 else 0)
            r = rnd.random()
            ln = rnd.randrange(1, 6)
            table = TABLES[ln - 1]
            stmts = []
            code, text = 0, ""
            name, msg, opt = None, "numLogico=%d" % ln, False
            if r < 0.15:
                name = "Sql_Search"
                key = "%s%05d" % ("K", rnd.randrange(100000))
                stmts = ["SELECT * FROM %s WHERE (idx1 = '%s') ORDER BY idx1 Limit 0,1" % (table, key)]
                if rnd.random() < 0.06:
                    code, text = 78, "Error78"
                batch[ln] = 0
            elif r < 0.55:
                name, opt = "Sql_Down", True
                k = batch.get(ln, 0)
                msg = "numLogico=%d, cache=%d/20" % (ln, k)
                if k % 20 == 0:
                    stmts = ["SELECT * FROM %s WHERE (idx1 > 'K%05d') ORDER BY idx1 Limit 0,20" % (table, rnd.randrange(100000))]
                batch[ln] = k + 1
                if rnd.random() < 0.01:
                    code, text = 48, "Error48"
            elif r < 0.60:
                name = "Sql_Up"
                stmts = ["SELECT * FROM %s WHERE (idx1 < 'K%05d') ORDER BY idx1 DESC Limit 0,1" % (table, rnd.randrange(100000))]
            elif r < 0.80:
                name, msg = "Sql_get_record", "numLogico=%d, opzione=0" % ln
            elif r < 0.86:
                name = "Sql_Append_Record"
                stmts = ["INSERT INTO %s (idx1, descrizione) VALUES ('K%05d', 'caff\u00e8 d\u2019orzo')" % (table, rnd.randrange(100000))]
                if rnd.random() < 0.02:
                    code, text = 5008, "Sql Record Already exists"
            elif r < 0.91:
                name = "Sql_UpdateRecord"
                stmts = ["UPDATE %s SET qta = qta + 1 WHERE idx1 = 'K%05d'" % (table, rnd.randrange(100000))]
            elif r < 0.92:
                name = "Sql_DeleteRecord"
                stmts = ["DELETE FROM %s WHERE idx1 = 'K%05d'" % (table, rnd.randrange(100000))]
            elif r < 0.95:
                name = "Sql_LockRecord"
                stmts = ["INSERT INTO LockRecord VALUES ('%s', 'K%05d', 'PC01')" % (table, rnd.randrange(100000))]
                if rnd.random() < 0.03:
                    code, text = 5114, "Already Locked"
            elif r < 0.98:
                name = "Sql_UnLockRecord"
                stmts = ["DELETE FROM LockRecord WHERE tabella = '%s'" % table]
            else:
                name, ln, table = "Sql_QueryNoResult", -1, ""
                msg = "UPDATE contatori SET valore = valore + 1 WHERE nome = 'ordini'"
                stmts = [msg]
            loc = name + (" optimized" if opt else "")
            o.line(0, 901, "ZEMOK", "b" + loc, ln, table, msg)
            o.t += int(rnd.lognormvariate(4.5, 0.6))
            for s in stmts:
                o.line(1, 501, "QUERY", "MySqlForAbal::dbQuery", ln, table, s)
                slow = rnd.random() < 0.0005
                o.t += int(rnd.lognormvariate(6.8, 0.8)) + (rnd.randrange(300000, 2500000) if slow else 0)
                if code == 5008:
                    o.line(1, 500, "QUERY.ESITO", "MySqlForAbal::dbQueryNoResult", -1, "(null)",
                           "ERROR ON SQL QUERY (1062): Duplicate entry 'K%05d' for key 'idx1'" % rnd.randrange(100000))
                elif n >= lost_at and not lost:
                    lost = True
                    o.line(1, 500, "QUERY", "MySqlForAbal::RecoverErrorQuery", -1, "",
                           "trying to recover mySql Error 2013: Lost connection to server during query")
                    o.line(1, 500, "QUERY", "MySqlForAbal::RecoverErrorQuery", -1, "", "Connection recover attempt#1: failed")
                    o.t += 500000000
                    o.line(1, 501, "QUERY", "MySqlForAbal::RecoverErrorQuery", -1, "", "Connection recover attempt#2: successful")
                    o.line(1, 500, "re-QUERY.ESITO", "MySqlForAbal::dbQuery", -1, "", "re-QUERY OK")
                else:
                    o.line(1, 500, "QUERY.ESITO", "MySqlForAbal::dbQuery", ln, table, "QUERY OK")
            o.t += int(rnd.lognormvariate(3.5, 0.5))
            o.line(1, 900, "ZEMOK", "e" + loc, ln, table, "returned=(%d)'%s'" % (code, text))
        # A call that never returned: the program was ended while it waited.
        o.line(0, 901, "ZEMOK", "bSql_LockRecord", 2, "ordini", "numLogico=2")
        o.flush()


if __name__ == "__main__":
    main()
