/* The service's own tables in a company database. */
SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
/* Version row, electronic-invoice, mail and MercadoPago settings. */
CREATE TABLE [OVGateDB_Param] (
  [ID] INT NOT NULL PRIMARY KEY,
  [version] VARCHAR(20) NULL,
  [WSFE_json] VARCHAR(MAX) NULL,
  [WSFE_PathPDF] VARCHAR(260) NULL,
  [SMTP_Host] VARCHAR(100) NULL,
  [SMTP_Port] INT NULL,
  [SMTP_User] VARCHAR(100) NULL,
  [SMTP_Password] VARCHAR(200) NULL,
  [SMTP_FromAddress] VARCHAR(100) NULL,
  [SMTP_Login] BIT NULL,
  [SMTP_UsaSSL] BIT NULL,
  [mercadopago_json] VARCHAR(MAX) NULL
);
/* User profiles: what the users of the API may do. */
CREATE TABLE [OVGateDB_Perfil] (
  [codigo_perfil] INT NOT NULL PRIMARY KEY,
  [desc_perfil] VARCHAR(60) NULL,
  [tipo_asiento] VARCHAR(2) NULL,
  [talonario_a] INT NULL,
  [talonario_b] INT NULL,
  [talonario_c] INT NULL,
  [edita_talonario] VARCHAR(1) NULL,
  [edita_lista_precio] VARCHAR(1) NULL,
  [edita_fecha] VARCHAR(1) NULL,
  [edita_condicion_venta] VARCHAR(1) NULL,
  [edita_transporte] VARCHAR(1) NULL,
  [edita_deposito] VARCHAR(1) NULL,
  [edita_vendedor] VARCHAR(1) NULL,
  [edita_impresora_ip] VARCHAR(1) NULL,
  [edita_cantidad] VARCHAR(1) NULL,
  [edita_precio] VARCHAR(1) NULL,
  [edita_descuento] VARCHAR(1) NULL,
  [edita_descripcion] VARCHAR(1) NULL,
  [edita_leyenda] VARCHAR(1) NULL,
  [leyenda_1] VARCHAR(60) NULL,
  [leyenda_2] VARCHAR(60) NULL,
  [leyenda_3] VARCHAR(60) NULL,
  [leyenda_4] VARCHAR(60) NULL,
  [leyenda_5] VARCHAR(60) NULL,
  [titulo_leyenda_1] VARCHAR(50) NULL,
  [titulo_leyenda_2] VARCHAR(50) NULL,
  [titulo_leyenda_3] VARCHAR(50) NULL,
  [titulo_leyenda_4] VARCHAR(50) NULL,
  [titulo_leyenda_5] VARCHAR(50) NULL,
  [typ_pedido] VARCHAR(100) NULL,
  [typ_remito] VARCHAR(100) NULL,
  [typ_cotizacion] VARCHAR(100) NULL,
  [typ_factura] VARCHAR(100) NULL,
  [typ_recibo] VARCHAR(100) NULL,
  [copias_pedido] INT NULL,
  [copias_remito] INT NULL,
  [copias_cotizacion] INT NULL,
  [copias_factura] INT NULL,
  [copias_recibo] INT NULL,
  [pdf_pedido] VARCHAR(100) NULL,
  [pdf_remito] VARCHAR(100) NULL,
  [pdf_cotizacion] VARCHAR(100) NULL,
  [pdf_factura] VARCHAR(100) NULL,
  [pdf_recibo] VARCHAR(100) NULL,
  [cliente_vendedor] BIT NULL,
  [compromete_stock] BIT NULL,
  [cliente_ocacional] BIT NULL,
  [exige_firma] BIT NULL,
  [cliente_nuevo_mayuscula] BIT NULL,
  [consulta_comprobante] BIT NULL,
  [ingreso_comprobante] BIT NULL,
  [cobro_comprobante] BIT NULL,
  [recibo_cuenta] BIT NULL,
  [ingreso_stock] BIT NULL,
  [lista_precio_cliente] BIT NULL,
  [condicion_venta_cliente] BIT NULL,
  [rango_clientes_nuevos] VARCHAR(30) NULL,
  [listas_precio] VARCHAR(1000) NULL,
  [zonas] VARCHAR(1000) NULL,
  [transportes] VARCHAR(1000) NULL,
  [depositos] VARCHAR(1000) NULL,
  [condiciones_venta] VARCHAR(1000) NULL,
  [cuentas_fondo] VARCHAR(1000) NULL,
  [vendedores] VARCHAR(1000) NULL,
  [impresoras_ip] VARCHAR(1000) NULL,
  [talonarios] VARCHAR(1000) NULL
);
/* Users of a profile. */
CREATE TABLE [OVGateDB_Usuario] (
  [codigo_perfil] INT NOT NULL,
  [usuario] VARCHAR(120) NOT NULL,
  [codigo_vendedor] VARCHAR(10) NULL,
  [cuenta_fondo] INT NULL,
  [clientes_todos] VARCHAR(1) NULL,
  [opcion_consulta] VARCHAR(50) NULL
);
/* Favourite clients of a profile. */
CREATE TABLE [OVGateDB_Cliente] (
  [codigo_perfil] INT NOT NULL,
  [cod_client] VARCHAR(10) NOT NULL
);
/* One row per document the service stored. */
CREATE TABLE [OVGateDB_Log] (
  [talonario] INT NULL,
  [t_comp] VARCHAR(3) NULL,
  [n_comp] VARCHAR(14) NULL,
  [fecha] DATETIME NULL,
  [usuario] VARCHAR(120) NULL,
  [terminal] VARCHAR(60) NULL,
  [ip] VARCHAR(40) NULL
);
/* A document's log row is looked up by its talonario, type and number before it is written. */
CREATE INDEX [IX_OVGateDB_Log_Comprobante] ON [OVGateDB_Log] ([talonario], [t_comp], [n_comp]);
/* Signature and payment preference of a document. */
CREATE TABLE [OVGateDB_Comp] (
  [talonario] INT NULL,
  [t_comp] VARCHAR(3) NULL,
  [n_comp] VARCHAR(14) NULL,
  [fecha] DATETIME NULL,
  [usuario] VARCHAR(120) NULL,
  [terminal] VARCHAR(60) NULL,
  [firma] VARBINARY(MAX) NULL,
  [mp_preference_id] VARCHAR(100) NULL
);
CREATE INDEX [IX_OVGateDB_Comp_Comprobante] ON [OVGateDB_Comp] ([talonario], [t_comp], [n_comp]);
/* Background runs. */
CREATE TABLE [OVGateDB_Tarea2Plano] (
  [guid] VARCHAR(40) NOT NULL PRIMARY KEY,
  [sistema] VARCHAR(30) NULL,
  [proceso] VARCHAR(60) NULL,
  [descripcion] VARCHAR(200) NULL,
  [estado] VARCHAR(20) NULL,
  [usuario] VARCHAR(30) NULL,
  [resultado] VARCHAR(20) NULL,
  [mensaje] VARCHAR(MAX) NULL,
  [fecha_envio] DATETIME NULL,
  [fecha_inicio] DATETIME NULL,
  [fecha_fin] DATETIME NULL,
  [timestamp] BIGINT NULL
);
