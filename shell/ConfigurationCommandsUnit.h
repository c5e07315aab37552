#pragma once
// The configuration commands of the main menu that other families call too.
namespace km {

// Asked after a change that running OPC sessions may not see: when OPC server objects are alive,
// a warning question (default No); on Yes each object's first shutdown sink is asked to
// disconnect. Nothing is asked while no object lives.
void AskOPCSessionsShutdown();

}  // namespace km
