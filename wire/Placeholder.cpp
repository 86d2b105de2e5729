// Placeholder until the wire protocol lands.
namespace wire { int placeholder = 0; }
