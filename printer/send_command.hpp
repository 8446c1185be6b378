#pragma once
// The program `talvorin-send` that the kit's LOADPCL.BAT runs from the installation's drive
// root: "talvorin-send PORT" sends the last run's job files (the run stream of job_stream.hpp)
// to the printer of LPT<PORT>; "talvorin-send --reset PORT" sends a printer reset.
//
// Environment: LOADPCL_TIMEOUT, seconds a printer may take no byte before the send fails (120);
// LOADPCL_CONFIRM, seconds to wait for the printer's report of the job's end (20);
// TALVORIN_STATUS_FD, a file descriptor that gets the status lines of sender.hpp.
// SIGTERM, SIGINT and SIGHUP stop the send; what the printer had taken is then reported.
// Messages go to standard error; the reason of a failure is also left in
// VELDRANE/DATA/LOADPCL.ERR. Exit status: 0 sent, 1 not (or not completely) sent, 2 bad use.

namespace talvorin {

int sendCommandMain(int argc, char** argv);

}  // namespace talvorin
